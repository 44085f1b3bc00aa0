// Asking the user on the controlling terminal (/dev/tty), not on standard
// input, which may carry a script: a line typed, with its echo off for a
// secret.
#pragma once

#include <optional>
#include <string>

namespace varno {

// Writes prompt and reads one line (without its end). Nothing when there is
// no controlling terminal, when it ends before a line does, or when an end
// signal (SIGTERM, SIGHUP, SIGINT) arrives meanwhile. A secret is not shown
// as it is typed; the terminal's settings are put back in every case.
std::optional<std::string> AskOnTerminal(const std::string& prompt, bool secret);

}  // namespace varno
