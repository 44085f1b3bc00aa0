// Opening the disk of drive 80h from the command line: an image file or a
// block device, locked for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_backends.h"
#include "platform/platform_options.h"

namespace varno {

// Size of the image created when the default image does not exist.
inline constexpr std::uint64_t kDefaultImageBytes = 2ull << 30;

struct DiskRequest {
  std::string path;
  // Create the default image when the path does not exist (only for the
  // default image; a path the user named must exist): kDefaultImageBytes,
  // sparse, with an empty partition table and the boot signature in
  // sector 1, as a freshly labelled disk. It appears complete or not at all.
  bool createWhenMissing = false;
  // The path is the default image, not one the user named: missing, it is
  // reported with a hint to --disk.
  bool defaultPath = false;
  std::optional<DiskGeometry> geometry;  // overrides the reported geometry
  BiosMode bios = BiosMode::Modern;
  // Open for reading only, under a shared lock; a block device is then not
  // opened exclusively, so a disk in use can be looked at.
  bool readOnly = false;
  // How long a lock held by somebody else is waited for (udev holds one for
  // a moment after every change of a block device).
  int lockWaitMilliseconds = 1000;
  // For a look that never writes (--list, --preview): the shared lock only
  // when it is free at once; a disk that another program holds for changes
  // is read all the same, without the lock (OpenedDisk::openElsewhere).
  bool readBesideWriter = false;
  // The sysfs root used to tell a partition from a whole disk.
  std::string sysfsRoot = "/sys";
};

struct OpenedDisk {
  std::unique_ptr<FileDiskBackend> disk;  // null when the disk cannot be used
  std::string error;   // why not, one line for stderr
  std::string notice;  // a line for stderr, e.g. that the image was created
  bool missing = false;  // refused because the path does not exist
  // Opened with readBesideWriter while another program holds the disk's
  // lock for changes: what is read may change meanwhile.
  bool openElsewhere = false;
  bool ok() const { return disk != nullptr; }
};

// Checks and opens the disk; on any problem nothing is written and `error`
// says what is wrong:
// - a missing path (unless it is created), a directory, anything that is
//   neither a regular file nor a block device;
// - a partition of a disk (drive 80h is a whole disk);
// - an image or device shorter than one track of the geometry;
// - a block device whose logical sectors are not 512 bytes;
// - a block device in use (opened with O_EXCL) as a whole: mounted, a swap
//   area, held by another device or by another program, unless it is
//   opened read-only. One held only through partitions in use (DiskUses)
//   is opened without O_EXCL: the operations leave those entries alone;
// - a disk that another process holds the lock of (an exclusive flock, or a
//   shared one when read-only, kept while the backend lives), under the
//   name given or under another name of the same medium (SameMediumNames),
//   which is locked as well; unless it is opened with readBesideWriter.
// An image without write permission (for nobody, or not for this user), a
// read-only block device and a read-only request are opened read-only:
// reading works, writes answer 03h.
// The default image is only created once the path has passed these checks.
OpenedDisk OpenDisk(const DiskRequest& request);
// From the command line; the default image is created only when
// allowCreate is set (and it is the default path).
OpenedDisk OpenDisk(const PlatformOptions& options, bool allowCreate = true);

// The geometry of a block device: the kernel's heads and sectors per track
// (HDIO_GETGEO) when it gives usable ones, with the cylinders from the size
// (capped at 1024, one kept back like the BIOS); else TranslatedGeometry.
struct KernelGeometry {
  int heads = 0;
  int sectors = 0;
};
DiskGeometry BlockDeviceGeometry(std::optional<KernelGeometry> kernel, std::uint64_t totalSectors);

// Whether the block device with this device number is a partition of a
// disk (sysfs has dev/block/MAJOR:MINOR/partition).
bool IsPartitionDevice(unsigned major, unsigned minor, const std::string& sysfsRoot = "/sys");

// The other names of the disk open at fd, as sysfs gives them: for a loop
// device the image file behind it, for an image file every loop device
// over it (/dev/loopN). OpenDisk locks them with the disk, once they are
// checked to be the same medium. Empty for any other disk.
std::vector<std::string> SameMediumNames(int fd, const std::string& sysfsRoot = "/sys");

// Sector 1 of the default image: zeros, an empty table, 55h AAh.
std::array<std::uint8_t, kSectorSize> EmptyLabelSector();

}  // namespace varno
