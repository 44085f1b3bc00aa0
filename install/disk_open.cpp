/*
 * Takes a disk request through a fixed series of steps: look at the path, create the image if
 * allowed, open it, check the open file again, lock it, measure it and choose a geometry. A step
 * that makes the disk unusable returns at once with just an error text, and FdGuard closes
 * whatever descriptor is open at that moment. Only the last step hands the descriptor over, to the
 * FileDiskBackend, which also gets the read-only state gathered on the way.
 */
#include "install/disk_open.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varno {

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string SystemError(int error) { return std::strerror(error); }

// Leaves `disk` null, so ok() is false for each result built here. The program prefix is added
// here, so callers pass the bare message.
OpenedDisk Failure(std::string message) {
  OpenedDisk result;
  result.error = "varno: " + std::move(message);
  return result;
}

// Closes the descriptor unless it was handed on.
struct FdGuard {
  // -1 means there is nothing to close. A plain assignment doesn't close an earlier descriptor, so
  // that one must be released or have failed to open first.
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  // Forgets the descriptor before returning it; otherwise the destructor would close a number that
  // now belongs to the caller.
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// Repeats an open that a signal interrupted. The mode counts only together with O_CREAT, and the
// umask narrows it further.
int OpenRetrying(const char* path, int flags, mode_t mode = 0666) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// EROFS belongs here because a file system mounted read-only refuses a write open but can still
// allow a read-only one.
bool IsPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace

DiskGeometry BlockDeviceGeometry(std::optional<KernelGeometry> kernel, std::uint64_t totalSectors) {
  // The lower bounds also keep the divisor below from being zero.
  if (!kernel || kernel->heads < 1 || kernel->heads > 255 || kernel->sectors < 1 ||
      kernel->sectors > 63)
    return TranslatedGeometry(totalSectors);
  // 4194304 sectors with 255 heads and 63 sectors give 261 whole cylinders, so 260 are reported;
  // with 16 heads and 63 sectors the division gives 4161, which is capped to 1024 and reported as
  // 1023.
  std::uint64_t cylinders =
      totalSectors / (static_cast<std::uint64_t>(kernel->heads) * kernel->sectors);
  if (cylinders > 1024) cylinders = 1024;
  // Counts of 0 to 2 all become 1, so a tiny device never gets a geometry without cylinders.
  cylinders = cylinders > 2 ? cylinders - 1 : 1;
  DiskGeometry g;
  g.Cylinders = static_cast<std::int16_t>(cylinders);
  g.Heads = static_cast<std::int16_t>(kernel->heads);
  g.SectorsPerTrack = static_cast<std::int16_t>(kernel->sectors);
  return g;
}

OpenedDisk OpenDisk(const DiskRequest& request) {
  const std::string& path = request.path;
  if (path.empty()) return Failure("no disk given");
  const std::string shown = Quoted(path);
  std::string notice;
  FdGuard fd;

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Kept at once, since later library calls may change errno before the message is built.
    const int error = errno;
    if (error != ENOENT) return Failure("cannot use the disk " + shown + ": " + SystemError(error));
    if (!request.createWhenMissing)
      return Failure("the disk " + shown + " does not exist (give an image file or a block "
                     "device with --disk=PATH)");
    // O_EXCL makes this fail with EEXIST when another process created the file after the stat
    // above. That is no error here: the file found is then used like an existing image.
    fd.fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL);
    if (fd.fd >= 0) {
      // Sets the length without writing data, so the image reads as zeros. When it fails, the file
      // is removed again, or the next start would find an empty one and take it for the image.
      if (::ftruncate(fd.fd, static_cast<off_t>(kDefaultImageBytes)) != 0) {
        const int e = errno;
        ::unlink(path.c_str());
        return Failure("cannot create the disk image " + shown + ": " + SystemError(e));
      }
      notice = "varno: created the empty disk image " + shown + " (2 GiB, sparse)";
      ::close(fd.release());  // opened again below like any other image
    } else if (errno != EEXIST) {
      return Failure("cannot create the disk image " + shown + ": " + SystemError(errno));
    }
    // The first stat failed, so `st` must be filled now for the type checks that follow.
    if (::stat(path.c_str(), &st) != 0)
      return Failure("cannot use the disk " + shown + ": " + SystemError(errno));
  }

  if (S_ISDIR(st.st_mode))
    return Failure(shown + " is a directory, not a disk image or a block device");
  const bool isImage = S_ISREG(st.st_mode);
  if (!isImage && !S_ISBLK(st.st_mode))
    return Failure(shown + " is neither a disk image file nor a block device");

  bool readOnly = false;
  if (isImage) {
    // No write permission for anybody means read-only, also for root.
    readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (!readOnly) {
      fd.fd = OpenRetrying(path.c_str(), O_RDWR);
      // Other errors leave the descriptor negative and errno untouched for the message below.
      if (fd.fd < 0 && IsPermissionError(errno)) readOnly = true;
    }
    if (readOnly) fd.fd = OpenRetrying(path.c_str(), O_RDONLY);
    if (fd.fd < 0) return Failure("cannot open the disk image " + shown + ": " + SystemError(errno));
  } else {
    // O_EXCL on a block device: refused while anything (a mounted file
    // system, another partitioning program) holds it.
    fd.fd = OpenRetrying(path.c_str(), O_RDWR | O_EXCL);
    if (fd.fd < 0 && IsPermissionError(errno)) {
      readOnly = true;
      // O_EXCL stays in the second attempt, so a device in use is refused for reading too.
      fd.fd = OpenRetrying(path.c_str(), O_RDONLY | O_EXCL);
    }
    if (fd.fd < 0) {
      if (errno == EBUSY)
        return Failure("the block device " + shown + " is in use (mounted partitions or "
                       "another program); VARNO does not work on a disk in use");
      return Failure("cannot open the block device " + shown + ": " + SystemError(errno));
    }
  }

  // The opened file must be what was checked above.
  struct stat opened {};
  // stat looked up a name, fstat describes the file really held; the name may have come to mean
  // something else in between.
  if (::fstat(fd.fd, &opened) != 0)
    return Failure("cannot use the disk " + shown + ": " + SystemError(errno));
  if ((isImage && !S_ISREG(opened.st_mode)) || (!isImage && !S_ISBLK(opened.st_mode)))
    return Failure(shown + " changed while it was opened");

  // LOCK_NB fails at once instead of waiting for the other holder. The lock belongs to the open
  // file, so it moves into the backend together with the descriptor.
  if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return Failure("the disk " + shown + " is in use by another VARNO (it is locked)");
    return Failure("cannot lock the disk " + shown + ": " + SystemError(errno));
  }

  std::uint64_t bytes = 0;
  DiskGeometry geometry;
  if (isImage) {
    bytes = static_cast<std::uint64_t>(opened.st_size);
  } else {
    // A block device has no useful st_size, so the kernel is asked for the length in bytes.
    if (::ioctl(fd.fd, BLKGETSIZE64, &bytes) != 0)
      return Failure("cannot read the size of " + shown + ": " + SystemError(errno));
    int ro = 0;
    if (::ioctl(fd.fd, BLKROGET, &ro) == 0 && ro != 0) readOnly = true;
  }
  // An incomplete sector at the end is dropped.
  const std::uint64_t totalSectors = bytes / kSectorSize;
  if (request.geometry) {
    geometry = *request.geometry;
  } else if (isImage) {
    geometry = TranslatedGeometry(totalSectors);
  } else {
    hd_geometry geo{};
    std::optional<KernelGeometry> kernel;
    // When the kernel gives no answer, `kernel` stays empty and BlockDeviceGeometry falls back to
    // the translated geometry.
    if (::ioctl(fd.fd, HDIO_GETGEO, &geo) == 0) kernel = KernelGeometry{geo.heads, geo.sectors};
    geometry = BlockDeviceGeometry(kernel, totalSectors);
  }
  if (totalSectors < static_cast<std::uint64_t>(geometry.SectorsPerTrack))
    return Failure(shown + " is too small: " + std::to_string(bytes) +
                   " bytes, less than one track (" +
                   std::to_string(geometry.SectorsPerTrack * kSectorSize) + " bytes)");

  OpenedDisk result;
  result.notice = notice;
  result.disk = std::make_unique<FileDiskBackend>(
      fd.release(), isImage ? DiskKind::Image : DiskKind::BlockDevice, path, totalSectors,
      geometry, request.bios, readOnly);
  return result;
}

// Only the built-in default path may be created; one from the command line or the environment must
// exist.
OpenedDisk OpenDisk(const PlatformOptions& options) {
  DiskRequest request;
  request.path = options.diskPath;
  request.createWhenMissing = options.diskPathIsDefault;
  request.geometry = options.geometry;
  request.bios = options.bios;
  return OpenDisk(request);
}

}  // namespace varno
