/*
 * Brings the partitions the kernel holds for a disk into line with the primary entries of a newly
 * written sector 1. TellKernelAboutTable first asks for a re-read of the table, then takes the
 * kernel's view from sysfs, has PlanPartitionSteps compare it with the sector, and sends each
 * remaining difference as its own ioctl. The planning does no I/O and works only on the list and
 * sector given to it. The order of its steps matters, so they are carried out as listed, and a
 * refused step is recorded without stopping the later ones.
 */
#include "platform/kernel_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/blkpg.h>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "base/messages.h"

namespace varno {

namespace {

constexpr int kPrimaryCount = static_cast<int>(bootmgr::kPartitionEntryCount);

// The types the kernel's own table reading takes as extended partitions
// (a stub, with the logical drives from number 5). Hidden ones (15h, 1Fh)
// are not among them: the kernel holds those as ordinary partitions.
bool KernelTakesAsExtended(std::uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

// What the kernel should hold for entry i, or nothing for an empty slot.
std::optional<KernelPartition> Wanted(const bootmgr::ConstSectorView& v, int i) {
  // An entry in use but with zero sectors counts as empty too, so a partition the kernel still
  // holds under that number gets removed.
  if (!v.InUse(i) || v.SectorCount(i) == 0) return std::nullopt;
  KernelPartition p;
  p.number = i + 1;
  p.start = v.StartLba(i);
  p.size = KernelTakesAsExtended(v.Type(i)) ? std::min<std::uint64_t>(v.SectorCount(i), 2)
                                     : v.SectorCount(i);
  return p;
}

// Gives nothing when the file is missing or does not begin with a number, so callers can tell that
// from a real 0.
std::optional<std::uint64_t> ReadNumber(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::uint64_t value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

}  // namespace

std::vector<PartitionStep> PlanPartitionSteps(const std::vector<KernelPartition>& kernel,
                                              const std::uint8_t* sector1) {
  const bootmgr::ConstSectorView v(sector1);
  auto held = [&kernel](int number) -> std::optional<KernelPartition> {
    for (const KernelPartition& p : kernel)
      if (p.number == number) return p;
    return std::nullopt;
  };
  std::vector<PartitionStep> removals, resizes, additions;
  bool extendedChanged = false;
  for (int i = 0; i < kPrimaryCount; ++i) {
    const std::optional<KernelPartition> want = Wanted(v, i);
    const std::optional<KernelPartition> have = held(i + 1);
    // Two empty optionals compare equal, so an empty slot the kernel knows nothing of needs no
    // step either.
    if (want == have) continue;
    // A changed slot that is (or was) extended takes its logical drives along.
    if (KernelTakesAsExtended(v.Type(i)) || (have && have->size <= 2)) {
      // The kernel's list carries no type, so a held size of at most two sectors is the sign of an
      // old extended stub.
      extendedChanged = true;
    } else if (have && want && have->start == want->start) {
      // Same start, other size: 2048+1000 becoming 2048+3000 is a single Resize. With a new start
      // of 4096 it would be a Remove and an Add.
      resizes.push_back({PartitionStep::Kind::Resize, *want});
      continue;
    }
    // Kept in separate lists because a new partition may cover sectors that another slot's old one
    // still occupies, and the kernel refuses overlapping additions.
    if (have) removals.push_back({PartitionStep::Kind::Remove, *have});
    if (want) additions.push_back({PartitionStep::Kind::Add, *want});
  }
  std::vector<PartitionStep> steps;
  if (extendedChanged) {
    std::vector<KernelPartition> logical;
    for (const KernelPartition& p : kernel)
      if (p.number > kPrimaryCount) logical.push_back(p);
    // Highest number first, for example 7, 6, 5.
    std::sort(logical.begin(), logical.end(),
              [](const KernelPartition& a, const KernelPartition& b) {
                return a.number > b.number;
              });
    for (const KernelPartition& p : logical) steps.push_back({PartitionStep::Kind::Remove, p});
  }
  steps.insert(steps.end(), removals.begin(), removals.end());
  steps.insert(steps.end(), resizes.begin(), resizes.end());
  steps.insert(steps.end(), additions.begin(), additions.end());
  return steps;
}

std::string BlockDeviceDir(unsigned major, unsigned minor, const std::string& sysfsRoot) {
  return sysfsRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
}

std::vector<KernelPartitionNode> KernelPartitionNodes(unsigned major, unsigned minor,
                                                      const std::string& sysfsRoot) {
  std::vector<KernelPartitionNode> result;
  std::error_code ec;
  // With ec given, a directory that cannot be opened yields an empty loop and so an empty result,
  // not an exception.
  for (const auto& entry :
       std::filesystem::directory_iterator(BlockDeviceDir(major, minor, sysfsRoot), ec)) {
    // Only a partition's subdirectory has this file; others, such as queue, are skipped here.
    const std::optional<std::uint64_t> number = ReadNumber(entry.path() / "partition");
    if (!number) continue;
    const std::optional<std::uint64_t> start = ReadNumber(entry.path() / "start");
    const std::optional<std::uint64_t> size = ReadNumber(entry.path() / "size");
    if (!start || !size) continue;
    KernelPartitionNode node;
    node.partition = {static_cast<int>(*number), *start, *size};
    std::ifstream dev(entry.path() / "dev");
    char colon = 0;
    // The text has the form "8:1". If it does not parse, the node stays in the list with device
    // number 0:0.
    if (!(dev >> node.major >> colon >> node.minor) || colon != ':') node.major = node.minor = 0;
    node.sysfsDir = entry.path().string();
    result.push_back(std::move(node));
  }
  // Directory iteration has no guaranteed order.
  std::sort(result.begin(), result.end(),
            [](const KernelPartitionNode& a, const KernelPartitionNode& b) {
              return a.partition.number < b.partition.number;
            });
  return result;
}

std::vector<KernelPartition> KernelPartitions(int fd, const std::string& sysfsRoot) {
  std::vector<KernelPartition> result;
  struct stat st {};
  // Anything but a block device gives an empty list, the same answer as for a disk without
  // partitions.
  if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return result;
  for (const KernelPartitionNode& node :
       KernelPartitionNodes(major(st.st_rdev), minor(st.st_rdev), sysfsRoot))
    result.push_back(node.partition);
  return result;
}

KernelUpdate TellKernelAboutTable(int fd, const std::string& path, const std::uint8_t* sector1,
                                  const std::string& sysfsRoot) {
  KernelUpdate update;
  // Refused while a partition is in use (EBUSY): then only the one by one
  // changes below can do it.
  int reread;
  do reread = ::ioctl(fd, BLKRRPART);
  while (reread != 0 && errno == EINTR);
  // Also after a good re-read: a kernel without the DOS table reader (or
  // one that kept a busy partition) still holds something else.
  const std::vector<PartitionStep> steps =
      PlanPartitionSteps(KernelPartitions(fd, sysfsRoot), sector1);
  bool ok = true;
  for (const PartitionStep& step : steps) {
    blkpg_partition part{};
    part.pno = step.partition.number;
    // BLKPG counts in bytes, the plan in 512-byte sectors: start 2048 becomes 1048576.
    part.start = static_cast<long long>(step.partition.start * 512);
    part.length = static_cast<long long>(step.partition.size * 512);
    blkpg_ioctl_arg arg{};
    switch (step.kind) {
      case PartitionStep::Kind::Remove: arg.op = BLKPG_DEL_PARTITION; break;
      case PartitionStep::Kind::Resize: arg.op = BLKPG_RESIZE_PARTITION; break;
      case PartitionStep::Kind::Add: arg.op = BLKPG_ADD_PARTITION; break;
    }
    arg.datalen = sizeof part;
    arg.data = &part;
    if (::ioctl(fd, BLKPG, &arg) == 0) continue;
    ok = false;
    // Saved at once, since the calls that build the message may change errno.
    const int error = errno;
    update.refused.push_back({step, error});
    const char* message = "";
    switch (step.kind) {
      case PartitionStep::Kind::Remove:
        message = "the kernel did not remove partition %s of %s (%s%s); the disk has the new "
                  "table, the system sees it after a restart";
        break;
      case PartitionStep::Kind::Resize:
        message = "the kernel did not resize partition %s of %s (%s%s); the disk has the new "
                  "table, the system sees it after a restart";
        break;
      case PartitionStep::Kind::Add:
        message = "the kernel did not add partition %s of %s (%s%s); the disk has the new "
                  "table, the system sees it after a restart";
        break;
    }
    update.problems.push_back(
        "varno: " + TrFormat(message, {std::to_string(step.partition.number), path,
                                       std::strerror(error),
                                       error == EBUSY ? Tr(": it is in use") : std::string()}));
  }
  // Also true when no step was needed, whatever the re-read returned.
  update.taken = ok;
  return update;
}

}  // namespace varno
