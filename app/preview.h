// `varno --preview`: the disk's boot track run in the embedded PC, its text
// screen drawn in the terminal and the keyboard handed to it, until the
// boot code hands over to a boot sector; then what would start is printed.
// The disk is opened read-only under a shared lock; what the boot code
// writes stays in memory. `--list` uses the same PC for its boot check
// (app/boot_check.h).
#pragma once

#include <iosfwd>

namespace varno {

struct PlatformOptions;

// Exit codes: 0 at the hand-over (or the floppy), 1 when the disk cannot be
// used, holds no boot manager, or the PC is not available, 130 on Ctrl+C.
int RunPreview(const PlatformOptions& options, std::ostream& out, std::ostream& err);

}  // namespace varno
