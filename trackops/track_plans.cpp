#include "trackops/track_plans.h"

#include <algorithm>
#include <span>

#include "bootmgr/images.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "platform/disk_service.h"

namespace varno {

namespace {

namespace bm = bootmgr;

constexpr int kTrackSectors = static_cast<int>(bm::kBootTrackSectors);

std::vector<std::uint8_t> Padded(std::span<const std::uint8_t> image, std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0x20);
  std::copy_n(image.begin(), std::min(image.size(), size), bytes.begin());
  return bytes;
}

// Whether CHS sector g of track 0 (LBA g - 1) lies inside a used entry of
// the table in sector1.
bool InsidePartition(const std::uint8_t* sector1, int g) {
  const bm::ConstSectorView table(sector1);
  const std::uint32_t lba = static_cast<std::uint32_t>(g - 1);
  for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i) {
    if (!table.InUse(i)) continue;
    const std::uint32_t start = table.StartLba(i);
    if (lba >= start && lba - start < table.SectorCount(i)) return true;
  }
  return false;
}

// The first used entry (1..4) that begins in the boot track, 0 for none.
int PartitionInTrack(const std::uint8_t* sector1) {
  const bm::ConstSectorView table(sector1);
  for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
    if (table.InUse(i) && table.StartLba(i) < bm::kBootTrackSectors) return i + 1;
  return 0;
}

TrackWrite SectorOf(const std::vector<std::uint8_t>& track, int g) {
  const auto at = track.begin() + static_cast<std::ptrdiff_t>(g - 1) * kSectorSize;
  return {g, 1, std::vector<std::uint8_t>(at, at + kSectorSize)};
}

bool Blank(const std::uint8_t* s) {
  return std::all_of(s, s + kSectorSize, [](std::uint8_t b) { return b == 0x00 || b == 0x20; });
}

// Sectors 3-17 as the installer writes them.
class OwnImages {
 public:
  OwnImages() : screen_(PaddedScreenBlock()), main_(PaddedMainImage()) {}
  // Our sector d (3..17).
  const std::uint8_t* Sector(int d) const {
    if (d >= static_cast<int>(bm::kSectorMainImage))
      return main_.data() + (d - bm::kSectorMainImage) * kSectorSize;
    return screen_.data() + (d - bm::kSectorScreenBlock) * kSectorSize;
  }
  bool Holds(int d, const std::uint8_t* s) const {
    return std::equal(s, s + kSectorSize, Sector(d));
  }

 private:
  std::vector<std::uint8_t> screen_, main_;
};

// Sector d (1-based) of a track at `track`.
const std::uint8_t* At(const std::uint8_t* track, int d) {
  return track + static_cast<std::ptrdiff_t>(d - 1) * kSectorSize;
}

}  // namespace

int ForeignLoaderSector(const std::uint8_t* sector1, const std::uint8_t* area) {
  const OwnImages own;
  for (int d = bm::kSectorOriginalMbr; d <= kTrackSectors; ++d) {
    const std::uint8_t* s = area + (d - bm::kSectorOriginalMbr) * kSectorSize;
    if (Blank(s)) continue;
    // Left by a removal through the MBR copy: sector 1's code in sector 2,
    // our own images in 3-17.
    if (d == static_cast<int>(bm::kSectorOriginalMbr)) {
      if (std::equal(s, s + bm::kMbrInstallLength, sector1)) continue;
    } else if (own.Holds(d, s)) {
      continue;
    }
    return d;
  }
  return 0;
}

// Whether sector 2 holds sector 1's boot code, as the original-MBR copy does.
bool CodeCopiedToSector2(const std::uint8_t* track) {
  const std::uint8_t* copy = At(track, bm::kSectorOriginalMbr);
  const bool code =
      std::any_of(track, track + bm::kMbrInstallLength, [](std::uint8_t b) { return b != 0; });
  return code && std::equal(copy, copy + bm::kMbrInstallLength, track);
}

bool InstallationTraces(const std::uint8_t* track) {
  if (bm::ConstSectorView(track).HasManagerSignature()) return false;
  if (CodeCopiedToSector2(track)) return true;
  const OwnImages own;
  for (int d = bm::kSectorScreenBlock; d <= kTrackSectors; ++d)
    if (!Blank(own.Sector(d)) && own.Holds(d, At(track, d))) return true;
  return false;
}

bool InterruptedInstall(const DiskPicture& picture) {
  const std::uint8_t* track = picture.TrackSector(1);
  if (!picture.TrackSector(kTrackSectors) || !InstallationTraces(track)) return false;
  const OwnImages own;
  bool whole = true;
  for (int d = bm::kSectorScreenBlock; d <= kTrackSectors; ++d)
    whole = whole && own.Holds(d, At(track, d));
  return !(whole && CodeCopiedToSector2(track));
}

std::vector<std::uint8_t> ComposeBootManagerMbr(const std::uint8_t* sector1) {
  std::vector<std::uint8_t> sector(sector1, sector1 + kSectorSize);
  const std::span<const std::uint8_t> mbr = bm::MbrTemplateImage();
  std::copy_n(mbr.begin(), std::min<std::size_t>(mbr.size(), bm::kMbrInstallLength),
              sector.begin());
  // A BIOS starts no disk without it, whatever the sector had before.
  bm::SectorView(sector.data()).SetBootSignature();
  return sector;
}

std::vector<std::uint8_t> PaddedScreenBlock() {
  return Padded(bm::ScreenBlockImage(), bm::kScreenBlockPaddedSize);
}

std::vector<std::uint8_t> PaddedMainImage() {
  return Padded(bm::MainImage(), bm::kMainImageMaxSize);
}

InstallPlan PlanInstall(const DiskPicture& picture) {
  using Refusal = InstallPlan::Refusal;
  InstallPlan plan;
  if (picture.SectorsPerTrack < kTrackSectors) {
    plan.refusal = Refusal::TooFewSectors;
    return plan;
  }
  const std::uint8_t* found = picture.SectorOnDisk.data();
  if ((plan.partition = PartitionInTrack(found)) != 0) {
    plan.refusal = Refusal::PartitionInTrack;
    return plan;
  }
  // Of any version: a boot manager already there has its copy in sector 2,
  // and the sectors behind it are its own.
  const bool firstInstallation = !bm::ConstSectorView(found).HasManagerSignature();
  if (firstInstallation) {
    if (!picture.TrackSector(kTrackSectors)) {
      plan.refusal = Refusal::TrackUnread;
      return plan;
    }
    plan.foreignSector = ForeignLoaderSector(
        found, picture.TrackSector(static_cast<int>(bm::kSectorOriginalMbr)));
  }

  TrackPlan& t = plan.track;
  t.basis = picture.SectorOnDisk;
  t.what = "Schreibe den Boot-Manager";
  if (firstInstallation)
    t.ahead.push_back({static_cast<int>(bm::kSectorOriginalMbr), 1,
                       std::vector<std::uint8_t>(found, found + kSectorSize)});
  t.ahead.push_back({static_cast<int>(bm::kSectorScreenBlock),
                     static_cast<int>(bm::kScreenBlockSectors), PaddedScreenBlock(), true});
  t.ahead.push_back({static_cast<int>(bm::kSectorMainImage),
                     static_cast<int>(bm::kMainImageSectors), PaddedMainImage(), true});
  const std::vector<std::uint8_t> mbr = ComposeBootManagerMbr(found);
  std::copy(mbr.begin(), mbr.end(), t.sector1.begin());
  return plan;
}

RestorePlan PlanRestore(const DiskPicture& picture, const std::vector<std::uint8_t>& copy) {
  RestorePlan plan;
  // A copy whose sector 1 lacks 55h AAh is no master boot record: written
  // back, it would leave a disk that no BIOS starts and no tool reads a
  // table from.
  plan.usable = copy.size() >= std::size_t{kSectorSize} &&
                bm::ConstSectorView(copy.data()).HasBootSignature();
  if (!plan.usable) return plan;

  TrackPlan& t = plan.track;
  t.basis = picture.SectorOnDisk;
  t.oneByOne = true;
  t.what = "Schreibe den Boot-Track zurück";
  // Sector 1 carries the partition table that is on the disk now.
  std::copy_n(copy.begin(), kSectorSize, t.sector1.begin());
  const bm::SectorView restored(t.sector1.data());
  restored.CopyPartitionTable(bm::ConstSectorView(t.basis.data()));
  restored.CopyDiskIdentifier(bm::ConstSectorView(t.basis.data()));
  RevealAllEntryTypes(restored);

  const int sectors = static_cast<int>(copy.size() / kSectorSize);
  // A partition that starts inside the track owns those sectors now.
  auto add = [&](std::vector<TrackWrite>& run, int g) {
    if (!InsidePartition(t.basis.data(), g)) run.push_back(SectorOf(copy, g));
  };
  add(t.ahead, static_cast<int>(bm::kSectorOriginalMbr));
  for (int g = kTrackSectors + 1; g <= sectors; ++g) add(t.ahead, g);
  for (int g = bm::kSectorScreenBlock; g <= std::min(kTrackSectors, sectors); ++g) add(t.behind, g);
  return plan;
}

MbrCopyPlan PlanMbrCopy(const DiskPicture& picture) {
  using Refusal = MbrCopyPlan::Refusal;
  MbrCopyPlan plan;
  const std::uint8_t* copy = picture.TrackSector(static_cast<int>(bm::kSectorOriginalMbr));
  if (!copy) {
    plan.refusal = Refusal::TrackUnread;
    return plan;
  }
  if (!bm::ConstSectorView(picture.SectorOnDisk.data()).HasManagerSignature()) {
    plan.refusal = Refusal::NoManager;
    return plan;
  }
  // A damaged or foreign sector 2 is no MBR to bring back.
  if (!bm::ConstSectorView(copy).HasBootSignature()) {
    plan.refusal = Refusal::InvalidCopy;
    return plan;
  }
  TrackPlan& t = plan.track;
  t.basis = picture.SectorOnDisk;
  t.what = "Stelle den Original-MBR her";
  // The boot code of the original MBR; the disk identifier, the table and
  // the signature stay.
  t.sector1 = t.basis;
  std::copy_n(copy, bm::kMbrInstallLength, t.sector1.begin());
  RevealAllEntryTypes(bm::SectorView(t.sector1.data()));
  return plan;
}

}  // namespace varno
