// What holds a whole-disk block device or its partitions in use: a mounted
// file system, a swap area, or a holder in the kernel (a device-mapper or
// RAID device built on it). A partition in use may not be taken from under
// its user: its entry keeps its slot, type, start and size, while the boot
// track and the other entries may change beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

struct PartitionUse {
  enum class Kind { Mounted, Swap, Holder };
  int number = 0;  // the kernel's partition number, 5.. for logical drives; 0: the whole disk
  std::uint64_t start = 0, size = 0;  // 512-byte sectors, as the kernel holds the partition
  Kind kind = Kind::Mounted;
  std::string user;  // the mount point, the swap area's path, or the holder's name (dm-0)
  bool operator==(const PartitionUse&) const = default;
};

// One line of /proc/self/mountinfo: the device number the mount reports, the
// mount point and the mount source, with their octal escapes (\040 for a
// space) undone. A line that does not parse is left out.
struct MountLine {
  unsigned major = 0, minor = 0;
  std::string mountPoint, source;
};
std::vector<MountLine> ParseMountInfo(std::string_view text);

// The paths of /proc/swaps (its first column, escapes undone).
std::vector<std::string> ParseSwaps(std::string_view text);

// The uses of the whole disk with that device number and of each of its
// partitions the kernel holds, in partition order (the whole disk first).
// A file system mounted from a partition counts also where its mount shows
// another device number (btrfs): then its source names the partition.
std::vector<PartitionUse> DiskUses(unsigned major, unsigned minor,
                                   const std::string& sysfsRoot = "/sys",
                                   const std::string& procRoot = "/proc");
// The same for the block device open at fd; nothing for anything else.
std::vector<PartitionUse> DiskUses(int fd, const std::string& sysfsRoot = "/sys",
                                   const std::string& procRoot = "/proc");

}  // namespace varno
