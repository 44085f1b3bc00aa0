// Taking the boot manager off drive 80h again.
#pragma once

#include <cstdint>
#include <functional>

namespace varno {

struct Services;

// The "&Ent&fernen" button: restores from the floppy copy or from the
// original-MBR copy in sector 2, with the current partition table. With
// planned (sector 1 of the window's picture), nothing is written unless
// the disk still holds it: otherwise the box of a disk changed by another
// program.
void RemoveBootManager(Services& services, int sectorsPerTrack,
                       const std::function<void()>& refreshView,
                       const std::uint8_t* planned = nullptr);

// Bytes 0-441 of sector 2 over those of sector 1; the partition table of
// sector 1 stays, every hidden type unhidden. Nothing is written when
// sector 2 does not end in 55h AAh (a damaged or foreign track), or when
// sector 1 is no longer planned, the copy the removal began with (then the
// box of a disk changed by another program). Ends the program on a
// hard-disk failure. Without planned, sector 1 as read now is the plan.
enum class MbrCopyRestore { Done, InvalidCopy, DiskChanged };
MbrCopyRestore RestoreFromMbrCopy(Services& services, const std::uint8_t* planned = nullptr);

}  // namespace varno
