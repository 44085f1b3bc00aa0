// What one run sets up around its App beside the App's own operations, in
// one place for the program and the tests' program rig: drive A: with a
// memory of its failures, the kernel told of every new partition table of
// a block device (and asked which of its partitions are in use), and the
// refusal of every writing operation on a disk that is only shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/floppy.h"

namespace varno {

struct App;
class FileDiskBackend;
class ReportingFloppy;

class RunWiring {
 public:
  // floppy (opened at floppyPath; null: app keeps the drive A: it has)
  // becomes app's drive A:, every failure kept. disk, the backend under
  // app's disk service when it is a file or device (else null), tells the
  // kernel of each new table of a block device: what the kernel refused is
  // added to closingLines at once and put in app.KernelRefusal (the box
  // after the operation), and app.SystemHasNewTable says whether it took
  // every table so far; app.partitionUses asks the kernel which partitions
  // of the device are in use. The writing operations are refused on a
  // disk that is only shown (app/read_only.h). Keep it as long as app.
  RunWiring(App& app, std::vector<std::string>& closingLines, FileDiskBackend* disk,
            std::unique_ptr<Floppy> floppy, const std::string& floppyPath);
  // The disk tells the kernel nothing from now on.
  ~RunWiring();
  RunWiring(const RunWiring&) = delete;
  RunWiring& operator=(const RunWiring&) = delete;

  // At the end of the run: drive A:'s failures, after the lines so far.
  void ReportFloppy();

 private:
  std::vector<std::string>& closingLines_;
  FileDiskBackend* disk_;
  std::unique_ptr<ReportingFloppy> floppy_;
  bool kernelRefused_ = false;
};

}  // namespace varno
