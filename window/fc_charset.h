// What the terminal can show. Under UTF-8 every character; under another
// encoding of the toolkit (VT100, PC, ASCII) the characters the toolkit
// draws in a form of its own (lines and arrows through the terminal's
// line-drawing set or in ASCII) and those the terminal's character set
// holds at the byte the toolkit writes for them (Latin-1 letters under a
// Latin-1 locale). Every other character is written in its plain form
// (txt::Fallback), so that no byte the terminal cannot show reaches it.
// Valid once the toolkit has set the terminal up.
#pragma once

#include <string>

#include "base/text.h"

namespace varno::ui::fc {

bool TerminalShows(char32_t c);
txt::Shown ForTerminal(const std::u32string& text);
txt::Caption ForTerminal(const txt::Caption& caption);
// One cell: c, or the first character of its plain form.
char32_t CellForTerminal(char32_t c);

}  // namespace varno::ui::fc
