#include "platform/disk_open.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <linux/loop.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "bootmgr/sector_view.h"
#include "base/messages.h"
#include "platform/partition_use.h"

namespace varno {

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string SystemError(int error) { return std::strerror(error); }

// The message (in the user's language) with its "%s" filled in.
OpenedDisk Failure(const std::string& english, std::initializer_list<std::string> args = {}) {
  OpenedDisk result;
  result.error = "varno: " + TrFormat(english, args);
  return result;
}

// Closes the descriptor unless it was handed on.
struct FdGuard {
  // -1 means nothing to close, either because nothing was opened yet or because release() gave the
  // descriptor away.
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0666) {
  int fd;
  // O_CLOEXEC keeps programs started later from inheriting the descriptor, which would also keep
  // its flock alive after it is closed here.
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool IsPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// What holds the device, for a message.
std::string UseText(const PartitionUse& use) {
  switch (use.kind) {
    case PartitionUse::Kind::Mounted: return TrFormat("mounted at %s", {Quoted(use.user)});
    case PartitionUse::Kind::Swap: return Tr("a swap area");
    case PartitionUse::Kind::Holder: return TrFormat("held by %s", {use.user});
  }
  return "";
}

mode_t CurrentUmask() {
  // The mask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

DiskGeometry BlockDeviceGeometry(std::optional<KernelGeometry> kernel, std::uint64_t totalSectors) {
  // BIOS CHS addresses hold six bits for the sector, hence at most 63, and more than 255 heads is
  // not offered. Values outside these ranges are treated like no answer from the kernel.
  if (!kernel || kernel->heads < 1 || kernel->heads > 255 || kernel->sectors < 1 ||
      kernel->sectors > 63)
    return TranslatedGeometry(totalSectors);
  std::uint64_t cylinders =
      totalSectors / (static_cast<std::uint64_t>(kernel->heads) * kernel->sectors);
  if (cylinders > 1024) cylinders = 1024;
  cylinders = cylinders > 2 ? cylinders - 1 : 1;
  DiskGeometry g;
  g.Cylinders = static_cast<std::int16_t>(cylinders);
  g.Heads = static_cast<std::int16_t>(kernel->heads);
  g.SectorsPerTrack = static_cast<std::int16_t>(kernel->sectors);
  return g;
}

bool IsPartitionDevice(unsigned major, unsigned minor, const std::string& sysfsRoot) {
  // The kernel gives this attribute only to partitions: with root /sys, device 8:1 is looked up as
  // /sys/dev/block/8:1/partition.
  const std::string node = sysfsRoot + "/dev/block/" + std::to_string(major) + ":" +
                           std::to_string(minor) + "/partition";
  return ::access(node.c_str(), F_OK) == 0;
}

std::array<std::uint8_t, kSectorSize> EmptyLabelSector() {
  // Zero-filled, so all four partition entries read as empty; only the signature marks it as a
  // partition table.
  std::array<std::uint8_t, kSectorSize> sector{};
  bootmgr::SectorView(sector.data()).SetBootSignature();
  return sector;
}

namespace {

// Writes the default image under a temporary name beside it and gives it
// its name only when it is complete, never over a file that appeared
// meanwhile. "" when done (or when somebody else made it first).
std::string CreateDefaultImage(const std::string& path) {
  // mkostemp replaces the X's in place, so temp holds the real name afterwards. It lies in the
  // same directory because neither rename nor link can cross file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return SystemError(errno);
  FdGuard guard{fd};
  const std::array<std::uint8_t, kSectorSize> sector = EmptyLabelSector();
  int error = 0;
  // mkostemp creates the file for its owner only; this gives it the mode of an ordinary new file,
  // 0644 with umask 022. The truncate sets the full size without writing blocks, and the flush
  // comes before the rename so that the final name never shows up ahead of the content.
  if (::fchmod(fd, 0666 & ~CurrentUmask()) != 0 ||
      ::ftruncate(fd, static_cast<off_t>(kDefaultImageBytes)) != 0 ||
      ::pwrite(fd, sector.data(), sector.size(), 0) != static_cast<ssize_t>(sector.size()) ||
      ::fdatasync(fd) != 0)
    error = errno != 0 ? errno : EIO;
  if (error == 0 && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(),
                                RENAME_NOREPLACE) != 0) {
    if (errno == EINVAL || errno == ENOSYS) {  // file systems without it
      // link refuses an existing name just as RENAME_NOREPLACE does. EEXIST is no error in either
      // case: the other program's file is then the one used.
      if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) error = errno;
    } else if (errno != EEXIST) {
      error = errno;
    }
  }
  ::unlink(temp.c_str());  // gone after a rename; the spare name after a link
  return error == 0 ? "" : SystemError(error);
}

// Takes the lock, waiting a moment for a holder that lets go soon.
bool LockWaiting(int fd, int operation, int waitMilliseconds, int& error) {
  constexpr int kStepMilliseconds = 50;
  // The first try comes before any wait, so a limit of 0 means exactly one. With 200 the tries
  // come at 0, 50, 100, 150 and 200 ms; an interrupted try counts as a step although it does not
  // sleep.
  for (int waited = 0;; waited += kStepMilliseconds) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || waited >= waitMilliseconds) return false;
    ::usleep(kStepMilliseconds * 1000);
  }
}

// The first line of a small text file (sysfs), "" when it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether the loop device open at loopFd reads from the file with these
// numbers (the kernel gives the file's device number in its 32-bit form).
bool LoopReadsFrom(int loopFd, const struct stat& file) {
  loop_info64 info{};
  if (::ioctl(loopFd, LOOP_GET_STATUS64, &info) != 0) return false;
  const unsigned kernelMajor = static_cast<unsigned>((info.lo_device & 0xfff00) >> 8);
  const unsigned kernelMinor =
      static_cast<unsigned>((info.lo_device & 0xff) | ((info.lo_device >> 12) & 0xfff00));
  return info.lo_inode == file.st_ino && kernelMajor == major(file.st_dev) &&
         kernelMinor == minor(file.st_dev);
}

// Opens the other name of the disk open at diskFd for its lock alone, when
// it is that disk still: -1 when it is not, or cannot be opened.
int OpenCompanion(int diskFd, const std::string& path) {
  struct stat disk {}, other {};
  if (::fstat(diskFd, &disk) != 0) return -1;
  FdGuard fd{OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW)};
  if (fd.fd < 0 || ::fstat(fd.fd, &other) != 0) return -1;
  const bool same = S_ISBLK(disk.st_mode) ? LoopReadsFrom(diskFd, other)
                                          : S_ISBLK(other.st_mode) && LoopReadsFrom(fd.fd, disk);
  return same ? fd.release() : -1;
}

}  // namespace

std::vector<std::string> SameMediumNames(int fd, const std::string& sysfsRoot) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  std::vector<std::string> names;
  if (S_ISBLK(st.st_mode)) {
    // A loop device: its backing file, by the name sysfs keeps for it.
    const std::string loop = sysfsRoot + "/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                             std::to_string(minor(st.st_rdev)) + "/loop/";
    const std::string file = FirstLine(loop + "backing_file");
    if (!file.empty()) names.push_back(file);
    return names;
  }
  if (!S_ISREG(st.st_mode)) return names;
  // An image: every loop device set up over it.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(sysfsRoot + "/block", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("loop", 0) != 0) continue;
    const std::string file = FirstLine(entry.path().string() + "/loop/backing_file");
    struct stat backing {};
    if (file.empty() || ::stat(file.c_str(), &backing) != 0) continue;
    if (backing.st_dev == st.st_dev && backing.st_ino == st.st_ino)
      names.push_back("/dev/" + name);
  }
  return names;
}

OpenedDisk OpenDisk(const DiskRequest& request) {
  const std::string& path = request.path;
  if (path.empty()) return Failure("no disk given");
  const std::string shown = Quoted(path);
  std::string notice;
  FdGuard fd;

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error != ENOENT || !request.createWhenMissing) {
      // The default image, which nobody named, with a word on how to name one.
      OpenedDisk result =
          error == ENOENT && request.defaultPath
              ? Failure("the disk %s does not exist (give an image file or a block device "
                        "with --disk=PATH)", {shown})
              : Failure("cannot open %s: %s", {shown, SystemError(error)});
      result.missing = error == ENOENT;
      return result;
    }
    if (const std::string problem = CreateDefaultImage(path); !problem.empty())
      return Failure("cannot create the disk image %s: %s", {shown, problem});
    notice = "varno: " + TrFormat("created the disk image %s (2 GiB, sparse, with an empty "
                                  "partition table)", {shown});
    if (::stat(path.c_str(), &st) != 0)
      return Failure("cannot use the disk %s: %s", {shown, SystemError(errno)});
  }

  if (S_ISDIR(st.st_mode))
    return Failure("%s is a directory, not a disk image or a block device", {shown});
  const bool isImage = S_ISREG(st.st_mode);
  if (!isImage && !S_ISBLK(st.st_mode))
    return Failure("%s is neither a disk image file nor a block device", {shown});
  if (!isImage && IsPartitionDevice(major(st.st_rdev), minor(st.st_rdev), request.sysfsRoot))
    return Failure("%s is a partition; drive 80h is a whole disk (give the disk the "
                   "partition belongs to)", {shown});

  bool readOnly = request.readOnly;
  if (isImage) {
    // No write permission for anybody means read-only, also for root.
    readOnly = readOnly || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (!readOnly) {
      fd.fd = OpenRetrying(path.c_str(), O_RDWR);
      if (fd.fd < 0 && IsPermissionError(errno)) readOnly = true;
    }
    if (readOnly) fd.fd = OpenRetrying(path.c_str(), O_RDONLY);
    if (fd.fd < 0)
      return Failure("cannot open the disk image %s: %s", {shown, SystemError(errno)});
  } else {
    // O_EXCL on a block device: refused while anything (a mounted file
    // system, another partitioning program) holds it. Looking at a disk
    // needs no exclusive access.
    if (!readOnly) {
      fd.fd = OpenRetrying(path.c_str(), O_RDWR | O_EXCL);
      if (fd.fd < 0 && IsPermissionError(errno)) {
        readOnly = true;
        fd.fd = OpenRetrying(path.c_str(), O_RDONLY | O_EXCL);
      }
      if (fd.fd < 0 && errno == EBUSY) {
        // Held through partitions in use only: the disk is changed beside
        // them (the operations leave their entries alone); held as a whole,
        // or by something that shows nowhere, it is not.
        const std::vector<PartitionUse> uses =
            DiskUses(major(st.st_rdev), minor(st.st_rdev), request.sysfsRoot);
        if (!uses.empty() && uses.front().number == 0)
          return Failure("the block device %s is in use (%s); VARNO does not change a disk "
                         "in use (--read-only or --list look at it)",
                         {shown, UseText(uses.front())});
        if (uses.empty())
          return Failure("the block device %s is in use by another program; VARNO does not "
                         "change a disk in use (--read-only or --list look at it)", {shown});
        fd.fd = OpenRetrying(path.c_str(), readOnly ? O_RDONLY : O_RDWR);
      }
    } else {
      fd.fd = OpenRetrying(path.c_str(), O_RDONLY);
    }
    if (fd.fd < 0)
      return Failure("cannot open the block device %s: %s", {shown, SystemError(errno)});
  }

  // The opened file must be what was checked above.
  struct stat opened {};
  if (::fstat(fd.fd, &opened) != 0)
    return Failure("cannot use the disk %s: %s", {shown, SystemError(errno)});
  if ((isImage && !S_ISREG(opened.st_mode)) || (!isImage && !S_ISBLK(opened.st_mode)) ||
      opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
    return Failure("%s changed while it was opened", {shown});

  int lockError = 0;
  bool openElsewhere = false;
  if (request.readBesideWriter && readOnly) {
    // Reading needs nobody to wait: a writer's lock is only noted.
    int locked;
    do locked = ::flock(fd.fd, LOCK_SH | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno != EWOULDBLOCK)
      return Failure("cannot lock the disk %s: %s", {shown, SystemError(errno)});
    openElsewhere = locked != 0;
  } else if (!LockWaiting(fd.fd, readOnly ? LOCK_SH : LOCK_EX, request.lockWaitMilliseconds,
                          lockError)) {
    if (lockError == EWOULDBLOCK)
      return Failure("the disk %s is locked by another program (another VARNO or a "
                     "partitioning tool); try again when it has finished", {shown});
    return Failure("cannot lock the disk %s: %s", {shown, SystemError(lockError)});
  }

  // The same medium under another name is locked as well, so that a
  // second copy of the program (or another tool that locks) on either name
  // is kept out: the image file behind a loop device, and a loop device
  // over an image. A name that cannot be opened (a file deleted since, a
  // device node this user may not open) has no lock to take.
  std::vector<int> companions;
  struct Companions {
    std::vector<int>& fds;
    ~Companions() {
      for (const int f : fds) ::close(f);
    }
  } closeCompanions{companions};
  for (const std::string& other : SameMediumNames(fd.fd, request.sysfsRoot)) {
    const int companion = OpenCompanion(fd.fd, other);
    if (companion < 0) continue;
    companions.push_back(companion);
    if (!LockWaiting(companion, readOnly ? LOCK_SH : LOCK_EX, request.lockWaitMilliseconds,
                     lockError)) {
      if (lockError == EWOULDBLOCK)
        return Failure("the disk %s is locked by another program through %s, the same disk "
                       "under another name (a loop device and its image file); try again when "
                       "it has finished", {shown, Quoted(other)});
      return Failure("cannot lock %s, the same disk as %s: %s",
                     {Quoted(other), shown, SystemError(lockError)});
    }
  }

  std::uint64_t bytes = 0;
  DiskGeometry geometry;
  if (isImage) {
    bytes = static_cast<std::uint64_t>(opened.st_size);
  } else {
    if (::ioctl(fd.fd, BLKGETSIZE64, &bytes) != 0)
      return Failure("cannot read the size of %s: %s", {shown, SystemError(errno)});
    int ro = 0;
    if (::ioctl(fd.fd, BLKROGET, &ro) == 0 && ro != 0) readOnly = true;
    // Every sector number on an MBR and every BIOS transfer of the boot
    // manager counts 512-byte sectors.
    int logical = 0;
    if (::ioctl(fd.fd, BLKSSZGET, &logical) != 0)
      return Failure("cannot read the sector size of %s: %s", {shown, SystemError(errno)});
    if (logical != kSectorSize)
      return Failure("%s has logical sectors of %s bytes; VARNO works only on disks with "
                     "512-byte sectors (its partition table and its boot manager count in "
                     "them)", {shown, std::to_string(logical)});
  }
  const std::uint64_t totalSectors = bytes / kSectorSize;
  if (request.geometry) {
    geometry = *request.geometry;
  } else if (isImage) {
    geometry = TranslatedGeometry(totalSectors);
  } else {
    hd_geometry geo{};
    std::optional<KernelGeometry> kernel;
    if (::ioctl(fd.fd, HDIO_GETGEO, &geo) == 0) kernel = KernelGeometry{geo.heads, geo.sectors};
    geometry = BlockDeviceGeometry(kernel, totalSectors);
  }
  if (totalSectors < static_cast<std::uint64_t>(geometry.SectorsPerTrack))
    return Failure("%s is too small: %s bytes, less than one track (%s bytes)",
                   {shown, std::to_string(bytes),
                    std::to_string(geometry.SectorsPerTrack * kSectorSize)});
  OpenedDisk result;
  result.notice = notice;
  result.openElsewhere = openElsewhere;
  result.disk = std::make_unique<FileDiskBackend>(
      fd.release(), isImage ? DiskKind::Image : DiskKind::BlockDevice, path, totalSectors,
      geometry, request.bios, readOnly, request.geometry.has_value());
  for (const int companion : companions) result.disk->KeepLocked(companion);
  companions.clear();
  return result;
}

OpenedDisk OpenDisk(const PlatformOptions& options, bool allowCreate) {
  DiskRequest request;
  request.path = options.diskPath;
  request.defaultPath = options.diskPathIsDefault;
  request.createWhenMissing = allowCreate && options.diskPathIsDefault && !options.readOnly &&
                              !options.list && !options.preview;
  request.geometry = options.geometry;
  request.bios = options.bios;
  request.readOnly = options.readOnly || options.list || options.preview;
  request.readBesideWriter = options.list || options.preview;
  return OpenDisk(request);
}

}  // namespace varno
