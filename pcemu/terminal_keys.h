// What a terminal sends, typed at the embedded PC's keyboard: printable
// ASCII as its key, Enter, Backspace, Tab and Escape, and the escape
// sequences of the cursor keys, Home, End, Delete and F1-F10 (CSI and SS3
// forms). Anything else the terminal sends is not typed.
#pragma once

#include <string_view>

#include "pcemu/keyboard.h"

namespace varno::pcemu {

// Types `input` on `keyboard`; false when it holds Ctrl+C (what follows it
// is not typed).
bool TypeTerminalInput(std::string_view input, Keyboard& keyboard);

}  // namespace varno::pcemu
