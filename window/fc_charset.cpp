#include "window/fc_charset.h"

#include <langinfo.h>

#include <cstring>
#include <cwchar>

#include <final/final.h>

#include "base/cp437.h"

namespace varno::ui::fc {

bool TerminalShows(char32_t c) {
  if (c < 0x80) return true;
  auto encoding = finalcut::FTermData::getInstance().getTerminalEncoding();
  if (encoding == finalcut::Encoding::Unknown) {
    // Windows built before the toolkit has set the terminal up: it takes
    // UTF-8 when the locale's character set is UTF-8.
    const char* set = nl_langinfo(CODESET);
    encoding = set && std::strcmp(set, "UTF-8") == 0 ? finalcut::Encoding::UTF8 : finalcut::Encoding::ASCII;
  }
  if (encoding == finalcut::Encoding::UTF8) return true;
  const auto w = static_cast<wchar_t>(c);
  // A character of the toolkit's own table: it writes the terminal's
  // line-drawing form or an ASCII one.
  if (finalcut::FTerm::charEncode(w, finalcut::Encoding::ASCII) != w) return true;
  // Any other character goes out as its low byte.
  const auto byte = static_cast<unsigned char>(c & 0xFF);
  if (encoding == finalcut::Encoding::PC) return Cp437ToUnicode(byte) == c;
  return c <= 0xFF && std::btowc(byte) == static_cast<std::wint_t>(c);
}

txt::Shown ForTerminal(const std::u32string& text) { return txt::Transliterate(text, TerminalShows); }

txt::Caption ForTerminal(const txt::Caption& caption) {
  return txt::Transliterate(caption, TerminalShows);
}

char32_t CellForTerminal(char32_t c) {
  const auto shown = ForTerminal(std::u32string(1, c)).text;
  return shown.empty() ? U' ' : shown[0];
}

}  // namespace varno::ui::fc
