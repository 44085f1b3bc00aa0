/*
 * Serves BIOS-style disk calls for one hard disk from an open file descriptor. The free functions
 * work out geometry, range checks and parameter answers without touching the disk. FileDiskBackend
 * checks drive, mode, range and write protection in its public calls, then passes a byte offset to
 * ReadAt or WriteAt, which rely on those checks. A write is flushed at once unless flushes are
 * held; then unflushed_ remembers it until Flush or a later unheld write.
 */
#include "platform/disk_backends.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bootmgr/layout.h"

namespace varno {

namespace {

constexpr int kMaxTransferCount = 128;
// The partition table in sector 1: the four entries and the signature.
constexpr std::size_t kMbrTableBegin = bootmgr::kMbrPartitionTable;
constexpr std::size_t kMbrTableEnd = bootmgr::kMbrBootSignature + 2;

// Writes the low `bytes` bytes, lowest first, so 26 in two bytes is 1A 00. The offset is not
// checked; the caller has made sure of the room.
void PutLe(ExtendedParameterBuffer& buffer, std::size_t offset, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) buffer[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

FileWriteCalls SystemWriteCalls() {
  return {[](int fd, const void* data, std::size_t size, off_t offset) {
            return ::pwrite(fd, data, size, offset);
          },
          [](int fd) { return ::fdatasync(fd); }};
}

DiskGeometry TranslatedGeometry(std::uint64_t totalSectors) {
  constexpr std::uint64_t kSectors = 63;
  // The heads needed to fit the disk into 1024 cylinders, rounded down, then raised to the next
  // step below. For 2097152 sectors it is 32, which gives 32 heads and 1040 cylinders, capped at
  // 1024 and reported as 1023.
  const std::uint64_t h = totalSectors / kSectors / 1024;
  int heads = 16;
  if (h > 128) heads = 255;
  else if (h > 64) heads = 128;
  else if (h > 32) heads = 64;
  else if (h > 16) heads = 32;
  std::uint64_t cylinders = totalSectors / kSectors / heads;
  if (cylinders > 1024) cylinders = 1024;
  // The BIOS keeps the last cylinder back; a tiny disk still has one.
  cylinders = cylinders > 2 ? cylinders - 1 : 1;
  DiskGeometry g;
  g.Cylinders = static_cast<std::int16_t>(cylinders);
  g.Heads = static_cast<std::int16_t>(heads);
  g.SectorsPerTrack = static_cast<std::int16_t>(kSectors);
  return g;
}

// Sectors count from 1, cylinders and heads from 0. With 16 heads and 63 sectors, cylinder 1, head
// 0, sector 1 is LBA 1008. Negative values or sector 0 would wrap in the unsigned sum, so
// CheckTransfer rejects them before it calls this.
std::uint64_t ChsByteOffset(const DiskGeometry& geometry, int cylinder, int head, int sector) {
  const std::uint64_t lba =
      (static_cast<std::uint64_t>(cylinder) * geometry.Heads + head) * geometry.SectorsPerTrack +
      (sector - 1);
  return lba * kSectorSize;
}

DiskStatus CheckTransfer(const DiskGeometry& geometry, std::uint64_t totalSectors, int cylinder,
                         int head, int sector, int count) {
  if (count < 1 || count > kMaxTransferCount) return kStatusBadCommand;
  // The cylinder has no upper bound here: one beyond geometry.Cylinders passes as long as its
  // sectors lie on the disk, which includes the cylinder TranslatedGeometry keeps back.
  if (cylinder < 0 || head < 0 || head >= geometry.Heads || sector < 1 ||
      sector > geometry.SectorsPerTrack)
    return kStatusSectorNotFound;
  const std::uint64_t first = ChsByteOffset(geometry, cylinder, head, sector) / kSectorSize;
  if (first >= totalSectors || static_cast<std::uint64_t>(count) > totalSectors - first)
    return kStatusSectorNotFound;
  return 0;
}

DiskStatus CheckExtendedTransfer(std::uint64_t totalSectors, std::uint64_t lba, int count) {
  if (count < 1 || count > kMaxExtendedCount) return kStatusBadCommand;
  // Subtracting avoids lba + count, which could wrap past 64 bits for a huge lba and pass. The
  // first test keeps the subtraction from going below zero. With 100 sectors and lba 98, a count
  // of 2 fits and 3 does not.
  if (lba >= totalSectors || static_cast<std::uint64_t>(count) > totalSectors - lba)
    return kStatusSectorNotFound;
  return 0;
}

DriveParameters ParametersFor(const DiskGeometry& geometry) {
  DriveParameters p;
  const int highestCylinder = (geometry.Cylinders - 1) & 0x3FF;
  p.status = 0;
  p.carry = false;
  p.highestCylinder = highestCylinder;
  p.highestHead = geometry.Heads - 1;
  // Bits 0-5 hold the sectors per track, bits 6-7 the top two bits of the ten-bit cylinder. For
  // 1023 cylinders and 63 sectors the highest cylinder is 3FEh and this byte is FFh.
  p.sectorByte = (geometry.SectorsPerTrack & 0x3F) | ((highestCylinder >> 8) << 6);
  p.driveCount = 1;
  return p;
}

ExtensionsAnswer ExtensionsFor(BiosMode mode) {
  ExtensionsAnswer a;
  if (mode == BiosMode::NoExtensions) {
    a.carry = true;
    a.bx = 0x55AA;          // handed back unchanged
    a.majorVersion = 0x01;  // AH = 01h, invalid function
    a.supportBitmap = 0;
    return a;
  }
  a.carry = false;
  a.bx = 0xAA55;
  a.majorVersion = kExtensionsVersion;
  a.supportBitmap = kExtensionsBitmap;
  return a;
}

DiskStatus FillExtendedParameters(BiosMode mode, const DiskGeometry& geometry,
                                  std::uint64_t totalSectors, ExtendedParameterBuffer& buffer,
                                  bool cylindersAsGiven) {
  if (mode == BiosMode::NoExtensions) return kStatusBadCommand;
  // The caller's size word says how much room there is; 26 bytes are filled.
  const int room = buffer[0] | (buffer[1] << 8);
  if (room < kExtendedBufferFilled) return kStatusBadCommand;
  // The size word is replaced by the number of bytes filled in, so a caller reusing the buffer has
  // to set its room again.
  PutLe(buffer, 0, kExtendedBufferFilled, 2);
  // Outside Modern mode, or without a usable geometry, these stay zero and the flag stays clear;
  // the total sector count is still reported.
  std::uint32_t cylinders = 0, heads = 0, sectors = 0;
  int flags = 0;
  if (mode == BiosMode::Modern && geometry.Heads > 0 && geometry.SectorsPerTrack > 0) {
    heads = static_cast<std::uint32_t>(geometry.Heads);
    sectors = static_cast<std::uint32_t>(geometry.SectorsPerTrack);
    // Counted from the disk's size, so it may go far beyond the 1024 cylinders of the CHS calls.
    std::uint64_t c = totalSectors / (static_cast<std::uint64_t>(heads) * sectors);
    if (c == 0) {
      // Less than one cylinder: as many heads as the disk holds tracks, so
      // the geometry never reaches beyond its end.
      heads = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, totalSectors / sectors));
      c = 1;
    }
    cylinders = c > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(c);
    // A given cylinder count can lower the computed one but not raise it past the disk's end.
    if (cylindersAsGiven && geometry.Cylinders > 0)
      cylinders = std::min(cylinders, static_cast<std::uint32_t>(geometry.Cylinders));
    flags = 0x0002;  // the CHS information is valid
  }
  PutLe(buffer, 2, flags, 2);
  PutLe(buffer, 4, cylinders, 4);
  PutLe(buffer, 8, heads, 4);
  PutLe(buffer, 12, sectors, 4);
  PutLe(buffer, 16, totalSectors, 8);
  PutLe(buffer, 24, kSectorSize, 2);
  return 0;
}

FileDiskBackend::FileDiskBackend(int fd, DiskKind kind, std::string path,
                                 std::uint64_t totalSectors, DiskGeometry geometry, BiosMode mode,
                                 bool readOnly, bool geometryGiven)
    : fd_(fd),
      kind_(kind),
      path_(std::move(path)),
      totalSectors_(totalSectors),
      geometry_(geometry),
      mode_(mode),
      readOnly_(readOnly),
      geometryGiven_(geometryGiven) {}

// The object owns fd_ and the companions, so whoever passed them in must not close them as well.
FileDiskBackend::~FileDiskBackend() {
  if (fd_ >= 0) ::close(fd_);
  for (const int fd : companions_) ::close(fd);
}

// Called before reads so that they come from the device instead of pages the kernel cached
// earlier. Image files are left alone. A failure is ignored and does not fail the read.
void FileDiskBackend::DropDeviceCache() {
  if (kind_ != DiskKind::BlockDevice) return;
  // What this program wrote is flushed on the way; without the right to
  // (BLKFLSBUF is root's), only the clean pages go, which is all a read
  // needs: this program's own writes are flushed before it reads again.
  if (::ioctl(fd_, BLKFLSBUF, 0) == 0) return;
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
}

// The descriptor stays owned by this object; the caller must not close it.
int FileDiskBackend::MediumDescriptor() {
  DropDeviceCache();
  return fd_;
}

// The head comes before the cylinder here and in Write, while CheckTransfer and ChsByteOffset take
// the cylinder first. All are plain ints, so the compiler will not notice a swap.
DiskStatus FileDiskBackend::Read(int drive, int head, int cylinder, int sector, int count,
                                 std::uint8_t* buffer) {
  if (drive != kHardDisk) return kStatusBadCommand;
  if (const DiskStatus s = CheckTransfer(geometry_, totalSectors_, cylinder, head, sector, count))
    return s;
  return ReadAt(ChsByteOffset(geometry_, cylinder, head, sector), count, buffer);
}

DiskStatus FileDiskBackend::ReadAt(std::uint64_t start, int count, std::uint8_t* buffer) {
  DropDeviceCache();
  std::size_t left = static_cast<std::size_t>(count) * kSectorSize;
  off_t offset = static_cast<off_t>(start);
  // pread may return less than asked, so the loop goes on from where it stopped. After an error
  // the buffer may be partly filled.
  while (left > 0) {
    const ssize_t n = ::pread(fd_, buffer, left, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kStatusIoError;
    if (n == 0) return kStatusSectorNotFound;  // the file became shorter
    buffer += n;
    offset += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

DiskStatus FileDiskBackend::ExtendedRead(int drive, std::uint64_t lba, int count,
                                         std::uint8_t* buffer) {
  if (drive != kHardDisk || mode_ == BiosMode::NoExtensions) return kStatusBadCommand;
  if (const DiskStatus s = CheckExtendedTransfer(totalSectors_, lba, count)) return s;
  return ReadAt(lba * kSectorSize, count, buffer);
}

DiskStatus FileDiskBackend::Write(int drive, int head, int cylinder, int sector, int count,
                                  const std::uint8_t* buffer) {
  if (drive != kHardDisk) return kStatusBadCommand;
  if (const DiskStatus s = CheckTransfer(geometry_, totalSectors_, cylinder, head, sector, count))
    return s;
  // Tested after the range, so a bad address on a read-only disk reports the address error.
  if (readOnly_) return kStatusWriteProtected;
  return WriteAt(ChsByteOffset(geometry_, cylinder, head, sector), count, buffer);
}

DiskStatus FileDiskBackend::ExtendedWrite(int drive, std::uint64_t lba, int count,
                                          const std::uint8_t* buffer) {
  if (drive != kHardDisk || mode_ == BiosMode::NoExtensions) return kStatusBadCommand;
  if (const DiskStatus s = CheckExtendedTransfer(totalSectors_, lba, count)) return s;
  if (readOnly_) return kStatusWriteProtected;
  return WriteAt(lba * kSectorSize, count, buffer);
}

// The order matters: the old table is read before it is overwritten, the disk's identity is
// checked before and after writing, and the table callback comes last, so a write that reports an
// error does not trigger it. A failure midway leaves the sectors already written in place.
DiskStatus FileDiskBackend::WriteAt(std::uint64_t start, int count, const std::uint8_t* buffer) {
  std::size_t left = static_cast<std::size_t>(count) * kSectorSize;
  off_t offset = static_cast<off_t>(start);
  // The table as it was, when this write covers sector 1 of a device.
  const bool coversTable = kind_ == DiskKind::BlockDevice && offset == 0 && onTableWritten;
  std::array<std::uint8_t, kSectorSize> before{};
  if (coversTable && ::pread(fd_, before.data(), before.size(), 0) != kSectorSize)
    before.fill(0xFF);  // unknown: counts as changed
  // The loop moves buffer forward; the table comparison needs its start.
  const std::uint8_t* const written = buffer;
  // Only the disk that was opened, as large as it was: an image deleted,
  // replaced or shrunk meanwhile is neither written nor extended.
  if (!StillAtPath() || !AsLargeAsOpened()) return kStatusDiskGone;
  while (left > 0) {
    const ssize_t n = writeCalls_.pwrite(fd_, buffer, left, offset);
    if (n < 0 && errno == EINTR) continue;
    // EBADF is what pwrite gives for a descriptor not opened for writing, hence write-protected.
    if (n < 0) return (errno == EBADF || errno == EROFS) ? kStatusWriteProtected : kStatusIoError;
    if (n == 0) return kStatusIoError;
    buffer += n;
    offset += n;
    left -= static_cast<std::size_t>(n);
  }
  if (holdFlushes_) {
    unflushed_ = true;
  } else {
    // fdatasync covers the whole file, including earlier writes whose flush was held.
    unflushed_ = false;
    int rc;
    do rc = writeCalls_.fdatasync(fd_);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return kStatusIoError;
  }
  // The image may have been deleted or replaced during the write; the data would then be in a file
  // the path no longer names.
  if (!StillAtPath()) return kStatusDiskGone;
  // Just the entries and the signature are compared, so new boot code in sector 1 with the same
  // table does not call back.
  if (coversTable && !std::equal(written + kMbrTableBegin, written + kMbrTableEnd,
                                 before.begin() + kMbrTableBegin))
    onTableWritten(written);
  return 0;
}

// Device and inode number together identify a file, so another file renamed over the path is
// noticed even under the same name. A link count of 0 means the opened file was deleted.
bool FileDiskBackend::StillAtPath() const {
  struct stat opened {}, named {};
  if (::fstat(fd_, &opened) != 0 || opened.st_nlink == 0) return false;
  if (::stat(path_.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool FileDiskBackend::AsLargeAsOpened() const {
  std::uint64_t bytes = 0;
  if (kind_ == DiskKind::Image) {
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) return false;
    if (!S_ISREG(opened.st_mode)) return true;  // no size to lose (a character device)
    bytes = static_cast<std::uint64_t>(opened.st_size);
  } else if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) {
    return false;
  }
  // Growth is accepted; a size that cannot be read counts as shrunk.
  return bytes >= totalSectors_ * kSectorSize;
}

DiskStatus FileDiskBackend::Flush(int drive) {
  if (drive != kHardDisk) return kStatusBadCommand;
  if (!unflushed_) return 0;
  int rc;
  do rc = writeCalls_.fdatasync(fd_);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return kStatusIoError;
  // Cleared after a successful sync, so a failed Flush can be tried again.
  unflushed_ = false;
  return StillAtPath() ? 0 : kStatusDiskGone;
}

DiskStatus FileDiskBackend::Reset(int drive) {
  return drive == kHardDisk ? 0 : kStatusBadCommand;
}

DriveParameters FileDiskBackend::GetParameters(int drive) {
  if (drive != kHardDisk) {
    DriveParameters p;
    p.status = kStatusBadCommand;
    p.carry = true;
    return p;
  }
  return ParametersFor(geometry_);
}

ExtensionsAnswer FileDiskBackend::CheckExtensions(int drive) {
  // Another drive answers as a BIOS without extensions would, with carry set and BX unchanged.
  if (drive != kHardDisk) return ExtensionsFor(BiosMode::NoExtensions);
  return ExtensionsFor(mode_);
}

DiskStatus FileDiskBackend::GetExtendedParameters(int drive, ExtendedParameterBuffer& buffer) {
  if (drive != kHardDisk) return kStatusBadCommand;
  return FillExtendedParameters(mode_, geometry_, totalSectors_, buffer, geometryGiven_);
}

}  // namespace varno
