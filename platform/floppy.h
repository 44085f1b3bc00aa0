// Drive A: on Linux. A floppy is either a directory standing for its root
// or a FAT floppy image used through mtools; which one is decided afresh at
// every operation, so a floppy can be "inserted" (the directory or image
// created) while the program runs. Only the root directory is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varno {

// Floppy problems as the operations report them. Every one of them is a
// floppy failure for the callers; they are told apart for the log and the
// tests.
enum class FloppyStatus {
  Ok,
  NoDisk,          // no such directory or image
  WriteProtected,  // read-only directory, image or file system
  DiskFull,        // no space left
  NotFound,        // the file is not there
  IoError,         // anything else: unreadable image, failed transfer
};

const char* FloppyStatusName(FloppyStatus status);

// A file on the floppy opened for writing raw bytes. Until Finish returns
// Ok nothing is promised to be on the floppy.
class FloppyWriter {
 public:
  virtual ~FloppyWriter() = default;
  virtual FloppyStatus Append(const std::uint8_t* data, std::size_t length) = 0;
  // Flushes the whole file to the floppy and closes it.
  virtual FloppyStatus Finish() = 0;
};

// A file on the floppy opened for reading raw bytes.
class FloppyReader {
 public:
  virtual ~FloppyReader() = default;
  virtual std::int64_t Length() const = 0;
  // Reads exactly length bytes at the current position.
  virtual FloppyStatus Read(std::uint8_t* data, std::size_t length) = 0;
};

class Floppy {
 public:
  virtual ~Floppy() = default;
  // Whether the root directory holds the file (names compare as DOS does,
  // without regard to case).
  virtual FloppyStatus Exists(const std::string& name, bool& exists) = 0;
  // Creates the file for writing; a regular file of that name is replaced.
  // Anything else under the name (a symbolic link, a FIFO, a device) is
  // neither followed nor opened: the create fails.
  virtual FloppyStatus Create(const std::string& name, std::unique_ptr<FloppyWriter>& file) = 0;
  // Opens the file for reading, on a write-protected floppy too. A missing
  // file is NotFound: nothing is created. Only a regular file is opened,
  // never through a symbolic link.
  virtual FloppyStatus OpenBinary(const std::string& name,
                                  std::unique_ptr<FloppyReader>& file) = 0;
  virtual FloppyStatus Remove(const std::string& name) = 0;
  // Gives the file `from` the name `to`, replacing a file of that name.
  virtual FloppyStatus Replace(const std::string& from, const std::string& to) = 0;
};

// What a floppy tells of its writes, for the tests that build the states a
// power cut can leave behind: `changed` after every step that may have
// written to the medium (an mtools run that writes the image; a create,
// write, unlink or rename in the directory), `flushed` after every flush
// that made all of them durable. Every operation that writes (Finish,
// Remove, Replace) flushes before it answers Ok, so a floppy copy is on the
// medium before the caller goes on to the hard disk.
struct FloppyWatch {
  std::function<void()> changed, flushed;
};

// The floppy at path: a directory is the floppy's root, a regular file a
// FAT image (mtools), a missing path an empty drive. The path is looked at
// again at every operation.
std::unique_ptr<Floppy> OpenFloppy(const std::string& path, FloppyWatch watch = {});


}  // namespace varno
