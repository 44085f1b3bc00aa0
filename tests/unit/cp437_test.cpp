/*
 * Checks the conversion between code page 437 bytes and UTF-8 in both directions, first by a round
 * trip over the 256 byte values, then against hand-picked glyphs and iconv. The remaining tests
 * feed Utf8ToCp437 input outside the one-to-one mapping: control characters, malformed sequences
 * and characters the code page lacks.
 */
#include "base/cp437.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <set>

namespace varno {
namespace {

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

TEST(Cp437, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += Byte(b);
  const std::string utf8 = Cp437ToUtf8(all);
  EXPECT_EQ(Utf8ToCp437(utf8), all);
  // 256 different characters.
  std::set<char32_t> seen;
  // Cp437ToUnicode is a separate entry point, so it is checked for duplicates on its own: two
  // bytes sharing a character would leave fewer than 256.
  for (int b = 0; b < 256; ++b) seen.insert(Cp437ToUnicode(static_cast<std::uint8_t>(b)));
  EXPECT_EQ(seen.size(), 256u);
}

TEST(Cp437, Glyphs) {
  struct Case {
    int byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x01, "☺"}, {0x04, "♦"}, {0x07, "•"}, {0x0D, "♪"}, {0x10, "►"}, {0x11, "◄"},
      {0x18, "↑"}, {0x19, "↓"}, {0x1A, "→"}, {0x1B, "←"}, {0x1E, "▲"}, {0x1F, "▼"},
      {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x81, "ü"}, {0x84, "ä"},
      {0x8E, "Ä"}, {0x94, "ö"}, {0x99, "Ö"}, {0x9A, "Ü"}, {0xE1, "ß"}, {0xB3, "│"},
      {0xC4, "─"}, {0xC9, "╔"}, {0xBB, "╗"}, {0xDB, "█"}, {0xB0, "░"}, {0xF8, "°"},
      {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(Byte(c.byte)), c.utf8) << std::hex << c.byte;
    EXPECT_EQ(Utf8ToCp437(c.utf8), Byte(c.byte)) << std::hex << c.byte;
  }
  // The literals are split before the e because a hex escape swallows every hex digit that follows
  // it.
  EXPECT_EQ(Cp437ToUtf8("Gr\x94\xE1" "e"), "Größe");
  EXPECT_EQ(Utf8ToCp437("Übergröße"), "\x9A" "bergr\x94\xE1" "e");
}

// glibc's converter is an independent reader for the upper half and ASCII.
TEST(Cp437, AgreesWithIconv) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter";
  // Below 0x20 the two differ: 0x0D is a note glyph in Cp437ToUtf8 but a carriage return in iconv.
  for (int b = 0x20; b < 256; ++b) {
    if (b == 0x7F) continue;  // iconv keeps DEL as a control character
    char in = static_cast<char>(b);
    char out[8] = {};
    char* inPtr = &in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(Cp437ToUtf8(Byte(b)), std::string(out, outPtr)) << std::hex << b;
  }
  iconv_close(cd);
}

TEST(Cp437, ControlCharactersKeepTheirBytes) {
  EXPECT_EQ(Utf8ToCp437("a\rb\nc\t"), "a\rb\nc\t");
  EXPECT_EQ(Utf8ToCp437(std::string("\0x", 2)), std::string("\0x", 2));
  EXPECT_EQ(Utf8ToCp437("\x7F"), "\x7F");
}

TEST(Cp437, WithoutAFormBecomesQuestionMark) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A broken sequence costs one question mark per byte, so \xE2\x82 gives two, while a valid
  // character without a form gives one whatever its length.
  const Case cases[] = {
      {"€", "?"},                  {"日本", "??"},        {"a😀b", "a?b"},
      {"ł", "?"},                  {"é€", "\x82?"},       {"\xC3", "?"},
      {"\xC3(", "?("},             {"\x80", "?"},          {"\xE2\x82", "??"},
      {"\xC0\xAF", "??"},          {"\xED\xA0\x80", "???"}, {"\xF5\x80\x80\x80", "????"},
      {"β", "\xE1"},               {"μ", "\xE6"},         {"Ω", "\xEA"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace varno
