// What the boot-track operations would write, planned on the picture of the
// disk (and for the floppy restore on the copy read from the floppy): pure
// functions that read nothing and show nothing. The plans go to WriteTrack
// (dialogs/track_writer.h); the dialogs in installer, backup and removal
// turn the refusals and warnings into boxes.
#pragma once

#include <cstdint>
#include <vector>

#include "dialogs/track_writer.h"
#include "disk/partition_model.h"

namespace varno {

// The installation of the boot manager: at the first installation the
// sector 1 found into sector 2 (the original-MBR copy), the screen block
// into sectors 3-10 and the main image into 11-17, each run in one
// transfer without retry; then sector 1 with the MBR template over its
// bytes 0-439. Until sector 1 is written the disk boots as before.
struct InstallPlan {
  enum class Refusal {
    None,
    TooFewSectors,     // fewer than 17 sectors per track
    PartitionInTrack,  // a used entry begins below LBA 17: its data lie in the track
    TrackUnread,       // no boot manager, and the picture holds no first track to look at
  };
  Refusal refusal = Refusal::None;
  int partition = 0;  // PartitionInTrack: the first such entry, 1..4
  // The warning on a disk without the boot manager: the first of sectors
  // 2-17 that holds something the installation would destroy, 0 for none
  // (ForeignLoaderSector).
  int foreignSector = 0;
  TrackPlan track;  // only without a refusal
};
InstallPlan PlanInstall(const DiskPicture& picture);

// The first of sectors 2-17 (given in `area`, 16 x 512 bytes) that holds
// something the installation would destroy, or 0. Free are sectors of
// nothing but zeros and spaces, our own screen block and main image in
// sectors 3-17, and in sector 2 a copy of sector1's boot code (bytes
// 0-439): what a removal through the MBR copy leaves behind.
int ForeignLoaderSector(const std::uint8_t* sector1, const std::uint8_t* area);

// Whether the track (sectors 1-17 at `track`, 512 bytes each) holds what an
// installation writes ahead of sector 1 while sector 1 carries no
// boot-manager signature: our own screen block or main image, whole or in
// part, in sectors 3-17, or sector 1's boot code in sector 2 (the
// original-MBR copy). So an installation leaves it that did not get to
// sector 1, and so a removal through the MBR copy leaves it (the images
// and the copy stay behind the restored sector 1). A sector of nothing but
// zeros and spaces counts as nobody's, and a sector 1 without boot code has
// no copy.
bool InstallationTraces(const std::uint8_t* track);

// The track of an installation that did not get to sector 1: its traces
// (InstallationTraces), but not as a removal through the MBR copy leaves
// them (the images whole, and sector 1's boot code the copy in sector 2).
// Whatever sectors 2-17 held before is on the floppy copy only; the removal
// restores it from there. False when the picture holds no first track.
bool InterruptedInstall(const DiskPicture& picture);

// The three runs of the boot track as the installer writes them: sector 1
// (the MBR template over bytes 0-439 of the given sector, the rest kept,
// the disk identifier at 1B8h among it, but for the boot signature 55h AAh,
// which is always set), sectors 3-10 and sectors 11-17, filled up with
// spaces.
std::vector<std::uint8_t> ComposeBootManagerMbr(const std::uint8_t* sector1);
std::vector<std::uint8_t> PaddedScreenBlock();
std::vector<std::uint8_t> PaddedMainImage();

// The restore of the floppy copy (SectorsPerTrack x 512 bytes) with the
// partition table and the disk identifier (1B8h-1BDh) of the picture,
// every hidden type unhidden. Each sector
// is written and read back before the next one: first those the boot code
// never reads at boot (sector 2, sectors 18 to SectorsPerTrack), then
// sector 1, then sectors 3-17, which the boot manager reads until sector 1
// is written: until then the boot manager is whole; after it the original
// MBR has every sector back except 3-17. A sector other than sector 1 that
// lies inside a partition of the table is not written: it belongs to that
// partition now.
struct RestorePlan {
  bool usable = false;  // the copy's sector 1 ends in 55h AAh: a master boot record
  TrackPlan track;      // only for a usable copy
};
RestorePlan PlanRestore(const DiskPicture& picture, const std::vector<std::uint8_t>& copy);

// The removal through the original-MBR copy: bytes 0-439 of sector 2 over
// those of sector 1; the disk identifier and the partition table of sector
// 1 stay, every hidden type unhidden, and nothing else is written.
struct MbrCopyPlan {
  enum class Refusal {
    None,
    TrackUnread,  // the picture holds no first track
    InvalidCopy,  // sector 2 does not end in 55h AAh: a damaged or foreign track
    // Sector 1 holds no boot manager (an interrupted installation): its own
    // boot code is still there, and sector 2 may hold anything.
    NoManager,
  };
  Refusal refusal = Refusal::None;
  TrackPlan track;  // only without a refusal
};
MbrCopyPlan PlanMbrCopy(const DiskPicture& picture);

}  // namespace varno
