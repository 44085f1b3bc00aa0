// The partition operations of the main window: create (with the size
// dialog), delete, activate, hide, unhide and move an entry between slots.
// Each works on the row selected in the visible list: a planner works out
// the new sector 1 from the disk's picture, WriteTable writes it (a failed
// write ends the program through DiskWriteFailed) and refreshes the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bootmgr/sector_view.h"
#include "disk/logical_drives.h"
#include "disk/partition_model.h"

namespace varno {

struct App;
struct Services;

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

// The new sector 1 of each operation, from the picture's sector 1; slot is 1..4.
// A new entry goes into the first unused slot (nothing when all are used).
std::optional<Sector1> PlanCreation(const DiskPicture& picture, const NewEntryPlan& plan,
                                    std::uint8_t type);
Sector1 PlanDeletion(const DiskPicture& picture, int slot);
// Active and visible, every other entry inactive.
Sector1 PlanActivation(const DiskPicture& picture, int slot);
struct HidingPlan {
  enum class Refusal { None, NotHideable, AlreadyHidden, AlreadyVisible };
  Refusal refusal = Refusal::None;
  bool extendedPartition = false;  // an extended partition goes into hiding
  Sector1 sector{};                // when not refused
};
HidingPlan PlanHiding(const DiskPicture& picture, int slot, bool hide);
enum class MoveDirection { TowardsSlot1, TowardsSlot4 };
// Whether the entry has a slot on that side; onDisk is sector 1 as read
// just before the move.
bool CanMove(int slot, MoveDirection direction);
Sector1 PlanMove(const Sector1& onDisk, int slot, MoveDirection direction);

// No old boot sector is to remain at the start of a new partition, and
// none may show up as the new partition: its first sector filled with 57h
// (the write durable before it answers) before the table that points at it
// is written. A failed write ends the program.
void FillFirstSector(Services& services, bool extensionsPresent, const NewEntryPlan& plan);

// The line the deletion of an extended entry adds to its question: how
// many logical drives go with it.
std::string LogicalDrivesLine(const LogicalChain& chain);

void CreatePartition(App& app);
void DeletePartition(App& app);
void SetActivePartition(App& app);
void HidePartition(App& app);
void UnhidePartition(App& app);
void MoveEntry(App& app, MoveDirection direction);

}  // namespace varno
