// Taking the boot manager off drive 80h again.
#pragma once

#include <functional>

namespace varno {

struct Services;

// The "&Ent&fernen" button: restores from the floppy copy or from the
// original-MBR copy in sector 2, with the current partition table.
void RemoveBootManager(Services& services, int sectorsPerTrack,
                       const std::function<void()>& refreshView);

// Bytes 0-441 of sector 2 over those of sector 1; the partition table of
// sector 1 stays, every hidden type unhidden. False, with nothing written,
// when sector 2 does not end in 55h AAh (a damaged or foreign track). Ends
// the program on a hard-disk failure.
bool RestoreFromMbrCopy(Services& services);

}  // namespace varno
