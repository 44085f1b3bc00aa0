// Opening the disk of drive 80h from the command line: an image file or a
// block device, locked for the whole run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "install/disk_backends.h"
#include "install/platform_options.h"

namespace varno {

// Size of the image created when the default image does not exist.
inline constexpr std::uint64_t kDefaultImageBytes = 2ull << 30;

struct DiskRequest {
  std::string path;
  // Create an empty sparse image of kDefaultImageBytes when the path does
  // not exist (only for the default image; a path the user named must exist).
  bool createWhenMissing = false;
  std::optional<DiskGeometry> geometry;  // overrides the reported geometry
  BiosMode bios = BiosMode::Modern;
};

struct OpenedDisk {
  std::unique_ptr<FileDiskBackend> disk;  // null when the disk cannot be used
  std::string error;   // why not, one line for stderr
  std::string notice;  // a line for stderr, e.g. that the image was created
  bool ok() const { return disk != nullptr; }
};

// Checks and opens the disk; on any problem nothing is written and `error`
// says what is wrong:
// - a missing path (unless it is created), a directory, anything that is
//   neither a regular file nor a block device;
// - an image or device shorter than one track of the geometry;
// - a block device in use (opened with O_EXCL, so mounted partitions or
//   another holder refuse it);
// - a disk that another process holds the lock of (an exclusive flock,
//   kept while the backend lives).
// An image without write permission (for nobody, or not for this user) is
// opened read-only: reading works, writes answer 03h.
OpenedDisk OpenDisk(const DiskRequest& request);
OpenedDisk OpenDisk(const PlatformOptions& options);

// The geometry of a block device: the kernel's heads and sectors per track
// (HDIO_GETGEO) when it gives usable ones, with the cylinders from the size
// (capped at 1024, one kept back like the BIOS); else TranslatedGeometry.
struct KernelGeometry {
  int heads = 0;
  int sectors = 0;
};
DiskGeometry BlockDeviceGeometry(std::optional<KernelGeometry> kernel, std::uint64_t totalSectors);

}  // namespace varno
