// The boot track of a disk run in the embedded PC: the disk behind a
// copy-on-write view (what the boot code writes stays in memory), the
// check of how far it gets without keys, and what it hands over.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pcemu/embedded_pc.h"

namespace varno {
class FileDiskBackend;
}

namespace varno::pcemu {

// The disk the PC boots from: read through `read`, with the geometry and
// the extensions the BIOS offers for it.
struct PcDisk {
  std::function<bool(std::uint64_t lba, std::uint8_t* sector)> read;
  std::uint64_t sectors = 0;
  unsigned cylinders = 0, heads = 0, sectorsPerTrack = 0;
  bool extensions = true;
};

// An opened disk as the PC sees it: the BIOS geometry and extensions of
// the program's own view of it, every sector read through the disk service
// (by LBA where the extensions are there, else by CHS). The backend must
// outlive what is made from it.
PcDisk PcDiskOf(FileDiskBackend& backend);

// A PC whose first hard disk is that disk (copy on write), with an empty
// floppy drive. Throws std::runtime_error without the emulator library.
std::unique_ptr<EmbeddedPc> MakePc(const PcDisk& disk);

// Where the boot code may run: the loaded images and the BIOS stubs, the
// keyboard driver's kilobyte once it is installed, and nowhere else.
enum class CodeArea { kImages, kDriver, kElsewhere };
CodeArea CodeAreaOf(const EmbeddedPc& pc, std::uint32_t at);

enum class Reaches { kMenu, kLogin, kHandOver, kNothing };
const char* ReachesName(Reaches reaches);  // "menu", "login", "hand-over", "nothing"

struct BootCheck {
  Reaches reaches = Reaches::kNothing;
  std::string reason;  // why nothing was reached; empty otherwise
  std::uint64_t instructions = 0;
};

struct CheckLimits {
  std::uint64_t instructions = 20'000'000;
  std::uint64_t microseconds = 2'000'000;
  std::uint64_t ticks = 1092;  // a minute of the PC's clock
};

// Boots the disk without keys up to the first menu or login (or a start,
// or until it fails): code outside the boot images, the BIOS and the
// driver it may install, a hang, a read error or a stop of the machine
// end it with a reason. A start is a hand-over to a sector the boot code
// read (EmbeddedPc::Boot); a jump to 7C00h with anything else there is
// none.
BootCheck CheckBoot(const PcDisk& disk, const CheckLimits& limits = {});

// Where the boot code stands: in the menu, the login, or neither (yet).
// Known exactly when the main image on the disk is the one this program
// installs; otherwise told from the mode byte.
enum class Phase { kStartUp, kLogin, kMenu };
// Follows the phase of a PC from now on (before it boots).
std::shared_ptr<Phase> WatchPhase(EmbeddedPc& pc);

// What the boot code handed over at 0000:7C00.
struct HandOver {
  bool floppy = false;   // the start read the floppy drive
  int entry = 0;         // 1..4: the table entry whose first sector was read; 0: none
  std::uint8_t drive = 0;
  std::uint64_t lba = 0;
  bool byChs = false;
  unsigned cylinder = 0, head = 0, sector = 0;  // when read by CHS
  std::array<std::uint8_t, 512> sector1{};      // sector 1 as the boot code left it
  bool sector1Written = false;
};
HandOver ReadHandOver(EmbeddedPc& pc);

// The report of a hand-over, given sector 1 as it was on the disk.
std::string HandOverText(const HandOver& handOver, const std::uint8_t* originalSector1);

}  // namespace varno::pcemu
