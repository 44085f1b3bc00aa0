#include "disk/disk_picture.h"

#include <algorithm>

#include "bootmgr/images.h"
#include "disk/logical_drives.h"

namespace varno {

namespace {

using Failure = PictureRead::Failure;

// The geometry into the picture; the failure, if any.
Failure ReadGeometry(DiskService& disk, char decimalSeparator, DiskPicture& p,
                     DiskStatus& status) {
  DiskGeometry g;
  if (disk.GetDriveGeometry(kHardDisk, g) != 0) return Failure::DriveParameters;
  // The classic values stay in place even when the extended geometry is taken below; the probe and
  // BuildRows use this SectorsPerTrack either way.
  p.Cylinders = g.Cylinders;
  p.Heads = g.Heads;
  p.SectorsPerTrack = g.SectorsPerTrack;

  // Only the part above the low byte counts: 0x2100 / 256 = 0x21 means present, anything below 256
  // absent.
  p.ExtensionsPresent = disk.QueryDiskExtensions(kHardDisk) / 256 != 0;
  p.ExtendedGeometryValid = false;
  if (p.ExtensionsPresent) {
    ExtendedParameterBuffer buffer;
    status = disk.GetExtendedDriveParameters(kHardDisk, buffer);
    if (status != 0) return Failure::ExtendedParameters;
    using bootmgr::ReadLe32;
    const std::uint32_t c = ReadLe32(&buffer[4]), h = ReadLe32(&buffer[8]),
                        s = ReadLe32(&buffer[12]);
    // One zero among the three makes the extended geometry unusable, and the classic one below is
    // taken instead.
    if (c != 0 && h != 0 && s != 0) {
      p.ExtendedGeometryValid = true;
      p.CylinderText = std::to_string(c);
      p.HeadText = std::to_string(h);
      p.SectorText = std::to_string(s);
      const std::int64_t total = std::int64_t{c} * h * s;
      // The text uses the total before the limit is applied, so a larger disk shows its full size
      // while its rows stop at the limit.
      p.DiskSizeText = FormatSize(static_cast<double>(total) * 512.0, decimalSeparator);
      // An MBR addresses no sector beyond 2^32 - 1.
      p.TotalSectors = std::min(total, kMbrAddressLimit);
      return Failure::None;
    }
  }
  p.CylinderText = std::to_string(p.Cylinders);
  p.HeadText = std::to_string(p.Heads);
  p.SectorText = std::to_string(p.SectorsPerTrack);
  p.TotalSectors = std::int64_t{p.Cylinders} * p.Heads * p.SectorsPerTrack;
  p.DiskSizeText = FormatSize(static_cast<double>(p.TotalSectors) * 512.0, decimalSeparator);
  return Failure::None;
}

}  // namespace

PictureRead ReadDiskPicture(DiskService& disk, char decimalSeparator) {
  PictureRead read;
  DiskPicture& p = read.picture;
  read.failure = ReadGeometry(disk, decimalSeparator, p, read.status);
  if (!read.ok()) return read;
  // A geometry may name more sectors than the medium holds (a BIOS that
  // rounds up to a whole cylinder, a geometry given by hand): the disk as
  // used ends where the medium does, so that no free area and no size
  // proposal reaches past it.
  const std::uint64_t medium = disk.backend().MediumSectors();
  if (medium != 0 && static_cast<std::uint64_t>(p.TotalSectors) > medium)
    p.TotalSectors = static_cast<std::int64_t>(medium);
  if (disk.ReadSectors(kHardDisk, 0, 0, bootmgr::kSectorBootMbr, 1,
                       p.MbrImage.data()) != 0) {
    read.failure = Failure::SectorRead;
    return read;
  }
  p.SectorOnDisk = p.MbrImage;
  p.manager.installed = p.Sector().HasManagerSignature();
  p.manager.thisVersion =
      p.Sector().HasThisVersion() && bootmgr::CarriesOurLoader(p.SectorOnDisk.data());
  // One read of the first track, kept for the operations on it: for
  // libblkid and for the GPT header behind sector 1.
  p.content = ProbeDiskStart(disk, p.SectorsPerTrack, &p.FirstTrack);
  const std::uint8_t* second = p.TrackSector(static_cast<int>(bootmgr::kSectorOriginalMbr));
  p.kind = ClassifyDisk(p.MbrImage.data(), second, p.content);
  for (int k = 1; k <= static_cast<int>(bootmgr::kPartitionEntryCount); ++k)
    if (IsExtendedType(p.EntryType(k)))
      p.Logical.push_back({k, ReadLogicalChain(disk, p.EntryStart(k), p.EntryCount(k))});
  BuildRows(p, decimalSeparator);
  return read;
}

}  // namespace varno
