// Installing the boot manager into the boot track of drive 80h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varno {

struct App;

// Why the track cannot take the boot manager, from the partition table in
// sector 1: "" when it can. A GPT protective entry (type EEh) or any used
// entry starting below LBA 17 has data in sectors 1 to 17 (a GPT header, a
// partition's first sectors) that the installation would overwrite.
std::string InstallRefusal(const std::uint8_t* sector1);

// The three runs of the boot track as the installer writes them, filled up
// with spaces: sector 1 (the MBR template over bytes 0-441 of the given
// sector, the rest kept), sectors 3-10 and sectors 11-17.
std::vector<std::uint8_t> ComposeBootManagerMbr(const std::uint8_t* sector1);
std::vector<std::uint8_t> PaddedScreenBlock();
std::vector<std::uint8_t> PaddedMainImage();

// The "&Installieren" button and "/FASTINST". The disk is written in the
// order sector 2 (first installation only), sectors 3-10, sectors 11-17,
// a read-back comparison of all of them, and sector 1 last: until sector 1
// is written the disk boots as before.
void InstallBootManager(App& app);

}  // namespace varno
