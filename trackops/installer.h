// Installing the boot manager into the boot track of drive 80h.
#pragma once

#include <functional>

namespace varno {

struct Services;
struct DiskPicture;

// The "&Installieren" button and "/FASTINST", on the disk of the picture
// (the one the user decided on; PlanInstall says what is written). A
// partition that begins in the boot track is refused with a box. On a disk
// without the boot manager whose sectors 2-17 hold data, the program goes
// on only after a stop box and the floppy backup; "/FASTINST", which makes
// no backup, refuses with exit code 1 and a line on stderr. The window's
// install begins only when the disk still holds the picture's sector 1;
// WriteTrack compares again before the first write and before sector 1. A
// disk changed by another program gets its box and nothing is written
// ("/FASTINST": exit code 1). A disk that is not a plain DOS table never
// gets here: the program's guard refuses every writing operation on it.
void InstallBootManager(Services& services, const DiskPicture& picture, bool fastInstall,
                        const std::function<void()>& refreshView);

}  // namespace varno
