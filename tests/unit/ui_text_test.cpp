// The text rules of the toolkit binding (captions, line breaks, word wrap),
// checked without a terminal; the tmux tests show the same rules on screen.
#include <gtest/gtest.h>

#include "base/cp437.h"
#include "base/text.h"

namespace varno::ui::txt {
namespace {

std::vector<std::string> Rows(const std::string& text, int width) {
  std::vector<std::string> out;
  for (const auto& r : WrapText(Decode(text), width)) out.push_back(Encode(r));
  return out;
}

TEST(Caption, HotKeyRules) {
  struct Case {
    const char* in;
    const char* text;
    int pos;
    char32_t key;
  } cases[] = {
      {"&Neu", "Neu", 0, U'n'},
      {"&Ent&fernen", "Entfernen", 3, U'f'},      // the last marker counts
      {"Been&den", "Beenden", 4, U'd'},
      {"Inf&o", "Info", 3, U'o'},
      {"A && B", "A & B", -1, 0},                  // "&&" is a literal ampersand
      {"Fertig&", "Fertig&", -1, 0},               // a lone "&" at the end stays
      {"Salz & Pfeffer", "Salz & Pfeffer", -1, 0}, // "& " marks nothing
      {"&Löschen", "Löschen", 0, U'l'},
      {"Ei&ö", "Eiö", 2, U'\u00F6'},               // an umlaut as hot key, lower case
      {"OK", "OK", -1, 0},
  };
  for (const auto& c : cases) {
    Caption cap = ParseCaption(c.in);
    EXPECT_EQ(Encode(cap.text), c.text) << c.in;
    EXPECT_EQ(cap.hotPos, c.pos) << c.in;
    EXPECT_EQ(cap.hotKey, c.key) << c.in;
  }
}

TEST(Lines, CrLfAndCrLf) {
  auto lines = SplitLines(Decode("a\rb\r\nc\nd\n\re"));
  std::vector<std::string> got;
  for (const auto& l : lines) got.push_back(Encode(l));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
}

TEST(Wrap, Words) {
  EXPECT_EQ(Rows("Wieviele MByte soll die neue Partition umfassen?", 30),
            (std::vector<std::string>{"Wieviele MByte soll die neue ", "Partition umfassen?"}));
  // The blank after a full row is the break; it does not start the next row.
  EXPECT_EQ(Rows("abcdefghij klm", 10), (std::vector<std::string>{"abcdefghij", "klm"}));
  // A word longer than the row is cut.
  EXPECT_EQ(Rows("Partitionstabelle", 8),
            (std::vector<std::string>{"Partitio", "nstabell", "e"}));
  EXPECT_EQ(Rows("", 5), (std::vector<std::string>{""}));
}

TEST(Wrap, RunOfBlanksKeepsItsRows) {
  // The login label: "Name:" on the first row, "Passwort:" on the third.
  EXPECT_EQ(Rows("Name:          Passwort:", 10),
            (std::vector<std::string>{"Name:     ", "     ", "Passwort:"}));
}

TEST(Wrap, RowStartsPointIntoTheText) {
  std::vector<size_t> starts;
  //                  0123456789012 3 4567890
  auto rows = WrapText(Decode("eins zwei drei\r\nvier fuenf"), 9, &starts);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(starts, (std::vector<size_t>{0, 10, 16, 21}));
  EXPECT_EQ(Encode(rows[1]), "drei");
  EXPECT_EQ(Encode(rows[3]), "fuenf");
}

TEST(Printable, ControlCharactersAsOnThePcScreen) {
  EXPECT_EQ(Printable(0x18), U'\u2191');  // up arrow
  EXPECT_EQ(Printable(0x19), U'\u2193');  // down arrow
  EXPECT_EQ(Printable(0x07), U'\u2022');  // no bell
  EXPECT_EQ(Printable(0x00), U' ');
  EXPECT_EQ(Printable(U'│'), U'│');
  EXPECT_EQ(Printable(U'ü'), U'ü');
}

TEST(Utf8, RoundTripAndBadBytes) {
  const std::string s = "Größe ■ │ └> ✓";
  EXPECT_EQ(Encode(Decode(s)), s);
  EXPECT_EQ(Decode("a\xff" "b"), (std::u32string{U'a', U'\uFFFD', U'b'}));
  EXPECT_EQ(Decode("\xc3"), (std::u32string{U'\uFFFD'}));  // cut sequence
}


TEST(Transliterate, PlainForms) {
  struct Case {
    char32_t c;
    std::u32string form;
  };
  const Case cases[] = {
      {U'ä', U"ae"}, {U'ö', U"oe"}, {U'ü', U"ue"}, {U'Ä', U"Ae"}, {U'Ö', U"Oe"}, {U'Ü', U"Ue"},
      {U'ß', U"ss"}, {U'é', U"e"},  {U'↑', U"^"},  {U'↓', U"v"},  {U'■', U"*"},  {U'•', U"*"},
      {U'×', U"x"},  {U'„', U"\""}, {U'–', U"-"},  {U'…', U"..."}, {U'€', U"EUR"},
      // Double lines become the light line of the same shape.
      {U'═', U"─"},  {U'║', U"│"},  {U'╔', U"┌"},  {U'╝', U"┘"},  {U'╬', U"┼"},
      {U'─', U"-"},  {U'┌', U"+"},  {U'a', U"a"},  {U'\u4E2D', U"?"},
  };
  for (const auto& k : cases) EXPECT_EQ(txt::Fallback(k.c), k.form) << static_cast<unsigned>(k.c);
}

TEST(Transliterate, EveryCodePage437CharacterHasAnAsciiForm) {
  // Names and texts on disk are code page 437; none may end up as "?" or as
  // a byte the terminal cannot show.
  const auto none = [](char32_t) { return false; };
  for (int b = 1; b < 256; ++b) {
    if (b == '\n' || b == '\r') continue;  // line breaks stay for the wrapping
    const char32_t c = b < 0x80 ? static_cast<char32_t>(b) : Cp437ToUnicode(static_cast<std::uint8_t>(b));
    const auto shown = txt::Transliterate(std::u32string(1, c), none).text;
    ASSERT_FALSE(shown.empty()) << b;
    for (char32_t d : shown) {
      EXPECT_TRUE(d >= 0x20 && d < 0x7F) << "byte " << b << " gives " << static_cast<unsigned>(d);
      if (c != U'?' && c != U'¿') {
        EXPECT_NE(d, U'?') << "byte " << b;
      }
    }
  }
}

TEST(Transliterate, OnlyWhatTheTerminalCannotShow) {
  // A terminal with line drawing but no umlauts (a VT100 under "C").
  const auto lines = [](char32_t c) { return c >= 0x2500 && c <= 0x257F && txt::Fallback(c).size() == 1 &&
                                             txt::Fallback(c)[0] < 0x80; };
  auto s = txt::Transliterate(U"Größe ╚═┘ \x18", lines);
  EXPECT_EQ(s.text, U"Groesse └─┘ ^");
  EXPECT_EQ(txt::Transliterate(U"ä\nü\r\n\x07", lines).text, U"ae\nue\r\n*");
  EXPECT_EQ(s.at, (std::vector<size_t>{0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13}));
  // A terminal that shows everything gets the text as it is.
  const auto all = [](char32_t) { return true; };
  EXPECT_EQ(txt::Transliterate(U"Größe ╚═┘", all).text, U"Größe ╚═┘");
}

TEST(Transliterate, HotKeyMarkStaysOnItsLetter) {
  const auto none = [](char32_t) { return false; };
  struct Case {
    const char* caption;
    std::u32string text;
    int hotPos;
  };
  const Case cases[] = {
      {"&Löschen", U"Loeschen", 0},
      {"Lösc&hen", U"Loeschen", 5},
      {"&Ändern", U"Aendern", 0},
      {"Grö&ße", U"Groesse", 4},
      {"Größe", U"Groesse", -1},
  };
  for (const auto& k : cases) {
    const auto cap = txt::ParseCaption(k.caption);
    const auto shown = txt::Transliterate(cap, none);
    EXPECT_EQ(shown.text, k.text) << k.caption;
    EXPECT_EQ(shown.hotPos, k.hotPos) << k.caption;
    EXPECT_EQ(shown.hotKey, cap.hotKey) << k.caption;
  }
}

TEST(ShowAndWrap, PreparedRowsOnlyWhereTheyHold) {
  // Rows prepared for "ab cd\r\n\x04ü" at width 3 that a wrap would not
  // make (it gives "ab ", "cd", "♦ü"): where they hold they are taken as
  // they are, so it shows which of the two was used.
  static constexpr std::uint32_t kStarts[] = {0, 7};
  static constexpr std::uint32_t kLengths[] = {5, 2};
  static constexpr PreparedRows kPrepared{"ab cd\r\n\x04\u00fc", 3, U"ab cd\r\n\u2666\u00fc",
                                          kStarts, kLengths, U"\u00fc\u2666"};
  AddPreparedRows(kPrepared);
  const Shows all = [](char32_t) { return true; };
  const Shows noUmlauts = [](char32_t c) { return c != U'\u00fc'; };
  struct Case {
    std::string text;
    int width;
    Shows shows;
    std::vector<std::u32string> rows;
    std::vector<size_t> starts;
    bool prepared;
  };
  const Case cases[] = {
      {"ab cd\r\n\x04\u00fc", 3, all, {U"ab cd", U"\u2666\u00fc"}, {0, 7}, true},
      {"ab cd\r\n\x04\u00fc", 4, all, {U"ab ", U"cd", U"\u2666\u00fc"}, {0, 3, 7}, false},
      {"ab ce\r\n\x04\u00fc", 3, all, {U"ab ", U"ce", U"\u2666\u00fc"}, {0, 3, 7}, false},
      {"ab cd\r\n\x04\u00fc", 3, noUmlauts, {U"ab ", U"cd", U"\u2666ue"}, {0, 3, 7}, false},
  };
  for (const Case& c : cases) {
    const ShownRows got = ShowAndWrap(c.text, c.width, c.shows);
    EXPECT_EQ(got.rows, c.rows) << c.text << " " << c.width;
    EXPECT_EQ(got.starts, c.starts) << c.text << " " << c.width;
    EXPECT_EQ(FindPreparedRows(c.text, c.width, c.shows) == &kPrepared, c.prepared);
    // Prepared: each character its own; otherwise where each one went.
    if (c.prepared)
      EXPECT_TRUE(got.at.empty());
    else
      EXPECT_EQ(got.at, Transliterate(Decode(c.text), c.shows).at);
  }
}

}  // namespace
}  // namespace varno::ui::txt
