// The partition operations of the main window: create (with the size
// dialog), delete, activate, hide, unhide and move an entry between slots.
// Each works on the row selected in the visible list, writes sector 1 and
// ends with RefreshDiskView; a failed write ends the program through
// DiskWriteFailed.
#pragma once

#include <cstdint>
#include <optional>

#include "bootmgr/sector_view.h"

namespace varno {

struct App;

// Where a new partition goes, worked out from the free area and the size.
struct NewEntryPlan {
  std::uint32_t start = 0;  // first LBA: the free area's start, never rounded
  std::uint32_t count = 0;  // sectors, whole cylinders (less the first track at the disk start)
  bootmgr::Chs startChs, endChs;  // cylinders modulo 1024
  // The partition's first sector as a CHS address of the classic
  // geometry; a cylinder above 1023 cannot be reached by a CHS request.
  std::int64_t firstCylinder = 0;
  int firstHead = 0, firstSector = 1;
};

// The entry for sizeMB in the free area [gapStart, gapStart + gapLength):
// the size in sectors rounded to the nearest sector, then down to whole
// cylinders. Nothing when that leaves no whole cylinder, or when the
// request does not fit the area or the 32-bit fields.
std::optional<NewEntryPlan> PlanNewEntry(int heads, int sectorsPerTrack, std::int64_t gapStart,
                                         std::int64_t gapLength, double sizeMB);

void CreatePartition(App& app);
void DeletePartition(App& app);
void SetActivePartition(App& app);
void HidePartition(App& app);
void UnhidePartition(App& app);
enum class MoveDirection { TowardsSlot1, TowardsSlot4 };
void MoveEntry(App& app, MoveDirection direction);

}  // namespace varno
