// Code page 437 <-> UTF-8: the one place where texts cross between the disk
// and boot images (code page 437) and the user interface (UTF-8).
//
// Every byte has a glyph, as on the PC's text screen: 00h..1Fh are the
// graphic characters (07h bullet, 18h up arrow, 19h down arrow, ...), 7Fh is
// the house; 00h itself stays NUL. Converting to code page 437 also accepts
// the ASCII control characters as themselves, so a line break (CR) keeps its
// byte; anything without a code-page-437 form becomes '?'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

char32_t Cp437ToUnicode(std::uint8_t byte);
std::optional<std::uint8_t> UnicodeToCp437(char32_t codePoint);

std::string Cp437ToUtf8(std::string_view bytes);
// Malformed UTF-8 gives one '?' per bad byte.
std::string Utf8ToCp437(std::string_view text);
// The same without a stand-in: nullopt when a character has no code page
// 437 form or the UTF-8 is malformed (for texts that must be stored as typed).
std::optional<std::string> Utf8ToCp437Exact(std::string_view text);

}  // namespace varno
