// The text rules of the toolkit binding (captions, line breaks, word wrap),
// checked without a terminal; the tmux tests show the same rules on screen.
#include <gtest/gtest.h>

#include "ui/text.h"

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

}  // namespace
}  // namespace varno::ui::txt
