// The listing's boot check: how far the installed boot track gets in the
// embedded PC without keys (the menu, the login, a start, or nothing and
// why), read from the disk through a copy-on-write view that keeps what
// the boot code writes in memory.
#pragma once

#include <cstdint>
#include <string>

namespace varno {

class FileDiskBackend;

// How far the installed boot track gets in the embedded PC without keys.
struct BootCheckReport {
  // the check has an answer: the boot manager is not installed (nothing
  // to run), or the PC could run (the emulator library is there)
  bool available = false;
  std::string reaches;     // "menu", "login", "hand-over" or "nothing"
  std::string reason;      // why nothing, or why the check is not available
  std::uint64_t instructions = 0;
};

// The check of the disk behind backend. Without the boot manager (as the
// picture of the disk has it) nothing is run, nor the emulator loaded: it
// reaches nothing.
BootCheckReport CheckInstalledTrack(FileDiskBackend& backend, bool managerInstalled);

// Whether this program can run the boot code at all (the emulator library
// is there); the reason when not.
bool EmbeddedPcAvailable(std::string* why = nullptr);

}  // namespace varno
