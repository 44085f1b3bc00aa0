// Telling the kernel about a new partition table on a whole-disk block
// device, the way partitioning tools do: re-read the table (BLKRRPART); when
// the disk is in use, or the kernel did not take what is on the disk, change
// its partitions one by one (BLKPG). Only the four primary entries are ours;
// logical drives inside an extended partition are left to the kernel's own
// reading, and dropped when their extended partition changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varno {

// A partition as the kernel holds it, in 512-byte sectors.
struct KernelPartition {
  int number = 0;
  std::uint64_t start = 0, size = 0;
  bool operator==(const KernelPartition&) const = default;
};

struct PartitionStep {
  enum class Kind { Remove, Resize, Add };
  Kind kind = Kind::Add;
  KernelPartition partition;
  bool operator==(const PartitionStep&) const = default;
};

// The steps that turn the kernel's partitions into the four entries of
// sector 1: removals first (logical ones before their extended partition),
// then new sizes of partitions that keep their start, then additions; a
// partition whose entry did not change is left alone (it may be in use). An extended partition is held by the kernel as a stub of
// two sectors (one when the entry is one sector long), as the kernel itself
// registers it.
std::vector<PartitionStep> PlanPartitionSteps(const std::vector<KernelPartition>& kernel,
                                              const std::uint8_t* sector1);

// The partitions the kernel holds for the disk behind fd (from sysfs).
std::vector<KernelPartition> KernelPartitions(int fd, const std::string& sysfsRoot = "/sys");

// The same for the disk with that device number, each with its own device
// number and its directory in sysfs, in partition order.
struct KernelPartitionNode {
  KernelPartition partition;
  unsigned major = 0, minor = 0;
  std::string sysfsDir;
};
std::vector<KernelPartitionNode> KernelPartitionNodes(unsigned major, unsigned minor,
                                                      const std::string& sysfsRoot = "/sys");
// The sysfs directory of the block device with that device number.
std::string BlockDeviceDir(unsigned major, unsigned minor, const std::string& sysfsRoot = "/sys");

struct KernelUpdate {
  bool taken = false;                 // the kernel now holds the new table
  std::vector<std::string> problems;  // one line each, for stderr
  struct Refused {
    PartitionStep step;
    int error = 0;  // errno; EBUSY: the partition is in use
  };
  std::vector<Refused> refused;  // the steps the kernel did not take, in order
};

// After sector 1 of the whole-disk device fd (named path in the messages)
// was written with sector1. Never fails the write: what the kernel refuses
// is reported, and the disk then takes its new table at the next start.
KernelUpdate TellKernelAboutTable(int fd, const std::string& path, const std::uint8_t* sector1,
                                  const std::string& sysfsRoot = "/sys");

}  // namespace varno
