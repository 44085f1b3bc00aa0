// Taking the boot manager off drive 80h again.
#pragma once

#include <functional>

namespace varno {

struct Services;
struct DiskPicture;

// The "&Ent&fernen" button: restores from the floppy copy or from the
// original-MBR copy in sector 2, with the partition table of the picture
// (the window's, which the user decided on). Nothing is written unless the
// disk still holds the picture's sector 1: otherwise the box of a disk
// changed by another program. The button is there for an interrupted
// installation too (InterruptedInstall): only the floppy copy then holds
// what sectors 2-17 held; the MBR copy is not used, sector 1 never lost its
// own boot code.
void RemoveBootManager(Services& services, const DiskPicture& picture,
                       const std::function<void()>& refreshView);

// Bytes 0-439 of the picture's sector 2 over those of its sector 1
// (PlanMbrCopy); the disk identifier and the partition table of sector 1
// stay, every hidden type unhidden. Nothing is written when sector 2 does
// not end in 55h AAh (a damaged or foreign track), when sector 1 holds no
// boot manager (an interrupted installation), or when the disk no longer holds the
// picture's sector 1 (then the box of a disk changed by another program).
// Ends the program on a hard-disk failure, and when the picture holds no
// first track (its read failed).
enum class MbrCopyRestore { Done, InvalidCopy, NoManager, DiskChanged };
MbrCopyRestore RestoreFromMbrCopy(Services& services, const DiskPicture& picture);

}  // namespace varno
