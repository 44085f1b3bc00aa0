// Installing the boot manager into the boot track of drive 80h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varno {

struct Services;

// Why the track cannot take the boot manager, from the partition table in
// sector 1: "" when it can. A GPT protective entry (type EEh) or any used
// entry starting below LBA 17 has data in sectors 1 to 17 (a GPT header, a
// partition's first sectors) that the installation would overwrite.
std::string InstallRefusal(const std::uint8_t* sector1);

// Sectors 2-17, the area an installation overwrites behind the MBR.
inline constexpr int kLoaderAreaSectors = 16;

// The first of sectors 2-17 (given in `area`, 16 x 512 bytes) that holds
// something the installation would destroy, or 0. Free are sectors of
// nothing but zeros and spaces, our own screen block and main image in
// sectors 3-17, and in sector 2 a copy of sector1's boot code (bytes
// 0-441): what a removal through the MBR copy leaves behind.
int ForeignLoaderSector(const std::uint8_t* sector1, const std::uint8_t* area);

// The three runs of the boot track as the installer writes them, filled up
// with spaces: sector 1 (the MBR template over bytes 0-441 of the given
// sector, the rest kept but for the boot signature 55h AAh, which is always
// set), sectors 3-10 and sectors 11-17.
std::vector<std::uint8_t> ComposeBootManagerMbr(const std::uint8_t* sector1);
std::vector<std::uint8_t> PaddedScreenBlock();
std::vector<std::uint8_t> PaddedMainImage();

// The "&Installieren" button and "/FASTINST". On a disk without the boot
// manager whose sectors 2-17 hold data (ForeignLoaderSector), the program
// goes on only after a stop box and the floppy backup; "/FASTINST", which
// makes no backup, refuses with exit code 1 and a line on stderr. The
// disk is written in the
// order sector 2 (first installation only), sectors 3-10, sectors 11-17,
// a read-back comparison of all of them, and sector 1 last: until sector 1
// is written the disk boots as before.
//
// With planned (sector 1 of the window's picture, which the user decided
// on) the install begins only when the disk still holds it; every check
// above is made on that sector, and the install writes only while the disk
// still holds it (compared before the first write and before sector 1).
// A disk changed by another program gets its box and nothing is written
// ("/FASTINST": exit code 1).
void InstallBootManager(Services& services, int sectorsPerTrack, bool fastInstall,
                        const std::function<void()>& refreshView,
                        const std::uint8_t* planned = nullptr);

}  // namespace varno
