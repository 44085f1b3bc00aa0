// What a terminal sends, typed at the embedded PC's keyboard: the printable
// characters of its UTF-8 (ASCII, and beyond it what the German keyboard
// of the driver carries, such as ä ö ü ß), Enter, Backspace, Tab and
// Escape, and the escape sequences of the cursor keys, Home, End, Delete
// and F1-F10 (CSI and SS3 forms). Anything else the terminal sends (other
// control characters, malformed UTF-8) is not typed.
#pragma once

#include <string_view>

#include "pcemu/keyboard.h"

namespace varno::pcemu {

// Types `input` on `keyboard`; false when it holds Ctrl+C (what follows it
// is not typed).
bool TypeTerminalInput(std::string_view input, Keyboard& keyboard);

}  // namespace varno::pcemu
