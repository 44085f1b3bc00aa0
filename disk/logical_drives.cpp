/*
 * Follows the linked EBRs of an extended partition entry and collects the drives they name. The
 * walk itself reads sectors only through a callback; the overload for DiskService builds that
 * callback, by LBA or by CHS, and hands it to the walk. Whatever stops the walk early becomes text
 * in the chain's problem, and the drives found up to then stay in the result.
 */
#include "disk/logical_drives.h"

#include <array>
#include <set>

#include "bootmgr/sector_view.h"
#include "platform/disk_service.h"

namespace varno {

// Only links are checked against the entry's end. The first EBR is read even when extendedSectors
// is 0, and a drive's extent is taken as it stands, so callers must expect drives that reach past
// the entry.
LogicalChain ReadLogicalChain(const SectorReader& read, std::uint64_t extendedStart,
                              std::uint64_t extendedSectors) {
  LogicalChain chain;
  const std::uint64_t end = extendedStart + extendedSectors;
  std::set<std::uint64_t> visited;
  std::array<std::uint8_t, bootmgr::kBootSectorSize> sector{};
  std::uint64_t ebr = extendedStart;
  for (int links = 0;; ++links) {
    if (links == kMaxLogicalDrives) {
      chain.problem = "more than " + std::to_string(kMaxLogicalDrives) + " links";
      return chain;
    }
    if (!visited.insert(ebr).second) {
      chain.problem = "the chain returns to the EBR at " + std::to_string(ebr);
      return chain;
    }
    if (!read(ebr, sector.data())) {
      chain.problem = "the EBR at " + std::to_string(ebr) + " cannot be read";
      return chain;
    }
    const bootmgr::ConstSectorView view(sector.data());
    if (!view.HasBootSignature()) {
      chain.problem = "the EBR at " + std::to_string(ebr) + " has no 55h AAh";
      return chain;
    }
    // The two entries count from different bases: with extendedStart 2048, a link of 4000 leads to
    // the EBR at 6048, and a drive start of 63 in that EBR means LBA 6111. An empty first entry
    // adds no drive, but its link is still followed.
    if (view.Type(0) != 0 && view.SectorCount(0) != 0)
      chain.drives.push_back({ebr + view.StartLba(0), view.SectorCount(0), view.Type(0),
                              view.IsActive(0)});
    if (view.Type(1) == 0 || view.SectorCount(1) == 0) return chain;
    // A link back to the first EBR (relative start 0) is a loop, which the
    // next round reports.
    const std::uint64_t next = extendedStart + view.StartLba(1);
    if (next >= end) {
      chain.problem = "a link points outside the extended entry (to " + std::to_string(next) + ")";
      return chain;
    }
    ebr = next;
  }
}

LogicalChain ReadLogicalChain(DiskService& disk, std::uint64_t extendedStart,
                              std::uint64_t extendedSectors) {
  DiskGeometry geometry;
  // The CHS conversion below divides by both values, so zero heads or sectors count as no
  // geometry.
  const bool haveGeometry = disk.GetDriveGeometry(kHardDisk, geometry) == 0 &&
                            geometry.Heads > 0 && geometry.SectorsPerTrack > 0;
  // Asked once: without extensions every LBA read would fail only after
  // the service's retries.
  const bool extensions = disk.QueryDiskExtensions(kHardDisk) != 0;
  const SectorReader read = [&](std::uint64_t lba, std::uint8_t* sector) {
    if (extensions) return disk.ExtendedReadSectors(kHardDisk, lba, 1, sector) == 0;
    if (!haveGeometry) return false;
    // With 255 heads and 63 sectors per track a cylinder has 16065 sectors, so LBA 16128 becomes
    // cylinder 1, head 1, sector 1.
    const std::uint64_t perCylinder = std::uint64_t(geometry.Heads) * geometry.SectorsPerTrack;
    const std::uint64_t cylinder = lba / perCylinder;
    if (cylinder >= static_cast<std::uint64_t>(geometry.Cylinders)) return false;
    const int head = static_cast<int>(lba % perCylinder / geometry.SectorsPerTrack);
    const int s = static_cast<int>(lba % geometry.SectorsPerTrack) + 1;
    return disk.ReadSectors(kHardDisk, head, static_cast<int>(cylinder), s, 1, sector) == 0;
  };
  return ReadLogicalChain(read, extendedStart, extendedSectors);
}

}  // namespace varno
