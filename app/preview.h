// `varno --preview`: the disk's boot track run in the embedded PC, its text
// screen drawn in the terminal and the keyboard handed to it, until the
// boot code hands over to a boot sector; then what would start is printed.
// The disk is opened read-only under a shared lock; what the boot code
// writes stays in memory. `--list` uses the same PC for its boot check.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace varno {

class FileDiskBackend;
struct PlatformOptions;

// How far the installed boot track gets in the embedded PC without keys.
struct BootCheckReport {
  bool available = false;  // the PC could run (the emulator library is there)
  std::string reaches;     // "menu", "login", "hand-over" or "nothing"
  std::string reason;      // why nothing, or why the check is not available
  std::uint64_t instructions = 0;
};

// The check of the disk behind backend; a disk without the boot manager is
// not run and reaches nothing.
BootCheckReport CheckInstalledTrack(FileDiskBackend& backend);

// Exit codes: 0 at the hand-over (or the floppy), 1 when the disk cannot be
// used, holds no boot manager, or the PC is not available, 130 on Ctrl+C.
int RunPreview(const PlatformOptions& options, std::ostream& out, std::ostream& err);

// Whether this program can run the boot code at all (the emulator library
// is there); the reason when not.
bool PreviewAvailable(std::string* why = nullptr);

}  // namespace varno
