// The disk behind drive 80h on Linux: a raw image file or a block device,
// answering the BIOS requests of DiskBackend. The answers a BIOS would give
// (function 08h, 41h, 48h) are built by the helpers below, so every backend,
// the test disk included, reports a disk the same way.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_service.h"

namespace varno {

// How the disk extensions (functions 41h/48h) are offered.
enum class BiosMode {
  Modern,        // present, function 48h reports a usable geometry
  NoExtensions,  // absent: 41h answers with carry set
  Outdated,      // present, but 48h reports cylinders, heads and sectors as 0
};

enum class DiskKind { Image, BlockDevice };

// BIOS status for a failure of the backing store (read or write error,
// failed flush): 20h "controller failure".
inline constexpr DiskStatus kStatusIoError = kStatusControllerFailure;
// BIOS status for a disk that is no longer there (its image deleted or
// replaced while the program runs): 80h "time-out, drive not ready".
inline constexpr DiskStatus kStatusDiskGone = kStatusTimeout;

// The extensions this platform offers: version 2.1 (21h), bitmap 1 (the
// fixed-disk access subset: 42h-44h, 47h, 48h). With 2.1 the parameter
// buffer of 48h is the 26-byte form.
inline constexpr int kExtensionsVersion = 0x21;
inline constexpr int kExtensionsBitmap = 0x01;
inline constexpr int kExtendedBufferFilled = 26;

// The geometry QEMU's BIOS reports for an image without a partition table
// (LBA translation): 63 sectors per track, heads 16/32/64/128/255 chosen from
// total / 63 / 1024, cylinders capped at 1024 with one kept back. Disks too
// small for two cylinders still report one.
DiskGeometry TranslatedGeometry(std::uint64_t totalSectors);

// Byte offset of the first sector of a CHS address:
// ((cylinder * Heads + head) * SectorsPerTrack + sector - 1) * 512.
std::uint64_t ChsByteOffset(const DiskGeometry& geometry, int cylinder, int head, int sector);

// Checks a transfer against the geometry and the disk end. 0 when it is
// inside, else the BIOS status: 01h for a bad count, 04h for a sector number
// outside 1..SectorsPerTrack, a head outside the geometry or a range past
// the end of the disk.
DiskStatus CheckTransfer(const DiskGeometry& geometry, std::uint64_t totalSectors, int cylinder,
                         int head, int sector, int count);

// The same for an extended transfer (function 42h/43h) by LBA: 01h for a
// count outside 1..127, 04h for a range past the end of the disk.
DiskStatus CheckExtendedTransfer(std::uint64_t totalSectors, std::uint64_t lba, int count);

// The BIOS answers for one hard disk with this geometry.
DriveParameters ParametersFor(const DiskGeometry& geometry);
ExtensionsAnswer ExtensionsFor(BiosMode mode);
// Fills the 48h buffer (dwords at 4, 8, 12: cylinders = total / (heads *
// sectors), heads, sectors; the 64-bit total at 16, 512 at 24) and returns
// the status; 01h (invalid function) when the extensions are absent. A disk
// smaller than one cylinder reports one cylinder of as many heads as it has
// tracks, so its size is never shown larger than it is. With
// cylindersAsGiven (a geometry the user named) the cylinders are the
// geometry's own, so the disk is used as far as that geometry reaches.
DiskStatus FillExtendedParameters(BiosMode mode, const DiskGeometry& geometry,
                                  std::uint64_t totalSectors, ExtendedParameterBuffer& buffer,
                                  bool cylindersAsGiven = false);

// The two system calls behind a write; the tests put failing ones in.
struct FileWriteCalls {
  std::function<ssize_t(int fd, const void* data, std::size_t size, off_t offset)> pwrite;
  std::function<int(int fd)> fdatasync;
};
FileWriteCalls SystemWriteCalls();

// An open image file or block device. Owns the descriptor (and with it the
// exclusive lock taken by OpenDisk). Only drive 80h exists; any other drive
// gets 01h.
class FileDiskBackend final : public DiskBackend {
 public:
  FileDiskBackend(int fd, DiskKind kind, std::string path, std::uint64_t totalSectors,
                  DiskGeometry geometry, BiosMode mode, bool readOnly,
                  bool geometryGiven = false);
  ~FileDiskBackend() override;
  FileDiskBackend(const FileDiskBackend&) = delete;
  FileDiskBackend& operator=(const FileDiskBackend&) = delete;

  DiskStatus Read(int drive, int head, int cylinder, int sector, int count,
                  std::uint8_t* buffer) override;
  // Durable before it answers 0: the data are written and fdatasync'ed; a
  // failed flush is a failed write (20h). A read-only disk answers 03h.
  // The open file must still be the path's file (same inode, not
  // unlinked) and at least as large as when it was opened, checked before
  // and after the data go out: an image that was deleted, replaced or
  // shrunk meanwhile is not written (nor extended) and answers 80h.
  DiskStatus Write(int drive, int head, int cylinder, int sector, int count,
                   const std::uint8_t* buffer) override;
  // The same by LBA, as durable and as checked; 01h without extensions.
  DiskStatus ExtendedWrite(int drive, std::uint64_t lba, int count,
                           const std::uint8_t* buffer) override;
  // 42h by LBA; 01h without extensions.
  DiskStatus ExtendedRead(int drive, std::uint64_t lba, int count, std::uint8_t* buffer) override;
  // While held, writes skip their fdatasync (the path and the table are
  // still checked after each); Flush runs the one fdatasync they owe.
  void HoldFlushes(bool hold) override { holdFlushes_ = hold; }
  DiskStatus Flush(int drive) override;
  DiskStatus Reset(int drive) override;
  // The sectors opened, and the open descriptor (a block device's cache
  // dropped first, as before every read).
  std::uint64_t MediumSectors() override { return totalSectors_; }
  int MediumDescriptor() override;
  DriveParameters GetParameters(int drive) override;
  ExtensionsAnswer CheckExtensions(int drive) override;
  DiskStatus GetExtendedParameters(int drive, ExtendedParameterBuffer& buffer) override;

  // Called after a write to a block device (by CHS or by LBA) changed its
  // partition table (bytes 1BEh-1FDh of sector 1), with the new sector 1:
  // the place to tell the kernel (TellKernelAboutTable). Writes of other
  // sectors never call it. Images need nothing.
  std::function<void(const std::uint8_t* sector1)> onTableWritten;

  DiskKind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  std::uint64_t totalSectors() const { return totalSectors_; }
  const DiskGeometry& geometry() const { return geometry_; }
  BiosMode mode() const { return mode_; }
  bool readOnly() const { return readOnly_; }
  bool geometryGiven() const { return geometryGiven_; }
  int fd() const { return fd_; }
  // Whether the open file is still the one the path names.
  bool StillAtPath() const;
  // Whether the open file or device still holds every sector it had when
  // it was opened.
  bool AsLargeAsOpened() const;

  // Writes go through these calls from now on (SystemWriteCalls until then).
  void ReplaceWriteCalls(FileWriteCalls calls) { writeCalls_ = std::move(calls); }

  // Keeps a descriptor open (and with it its lock) while the backend
  // lives: the other name of the same medium (the image file behind a loop
  // device, a loop device over the image).
  void KeepLocked(int fd) { companions_.push_back(fd); }

 private:
  // Writes count sectors from byte offset start (checked by the caller), then
  // flushes, checks the path and tells of a changed table.
  DiskStatus ReadAt(std::uint64_t start, int count, std::uint8_t* buffer);
  DiskStatus WriteAt(std::uint64_t start, int count, const std::uint8_t* buffer);
  // A block device keeps a cache of its own, which another writer of the
  // medium behind it (of the image file behind a loop device) goes around:
  // dropped before each read, so that the read reaches the medium.
  void DropDeviceCache();

  int fd_;
  DiskKind kind_;
  std::string path_;
  std::uint64_t totalSectors_;
  DiskGeometry geometry_;
  BiosMode mode_;
  bool readOnly_;
  bool geometryGiven_;
  FileWriteCalls writeCalls_ = SystemWriteCalls();
  bool holdFlushes_ = false;
  bool unflushed_ = false;  // written while held, not yet flushed
  std::vector<int> companions_;
};

}  // namespace varno
