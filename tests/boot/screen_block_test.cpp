// The screen block as stored: window table and the four window images.
#include <gtest/gtest.h>

#include "boot_disk.h"
#include "bootmgr/images.h"

namespace varno::boottest {
namespace {

// One entry of the window table: where the image begins, in bytes from the start of the block, and
// its size in character cells.
struct Window {
  int offset, width, height;
};

// Reads entry n as three little-endian words from byte 6 * n; entry 1 occupies bytes 6 to 11.
// There is no range check: n must be 0 to 3, since the first image follows at byte 24.
Window TableEntry(int n) {
  const auto b = bootmgr::ScreenBlockImage();
  auto w = [&](int at) { return b[at] | b[at + 1] << 8; };
  return {w(6 * n), w(6 * n + 2), w(6 * n + 4)};
}

// Character code at row r, column c of window n, counted from the window's own corner. Cells lie
// row by row with two bytes each, so row 2, column 2 of window 1 is at 1392 + 2 * (2 * 40 + 2) =
// 1556.
std::uint8_t Ch(int n, int r, int c) {
  const Window w = TableEntry(n);
  return bootmgr::ScreenBlockImage()[w.offset + 2 * (r * w.width + c)];
}
// The attribute byte directly behind the character that Ch returns.
std::uint8_t At(int n, int r, int c) {
  const Window w = TableEntry(n);
  return bootmgr::ScreenBlockImage()[w.offset + 2 * (r * w.width + c) + 1];
}

TEST(ScreenBlock, WindowTable) {
  ASSERT_EQ(bootmgr::ScreenBlockImage().size(), 3646u);
  // The images follow each other without gaps: 24 + 2 * 36 * 19 = 1392, and the last one ends at
  // 2862 + 2 * 28 * 14 = 3646, the size of the block. A changed window size therefore moves the
  // offsets of the windows behind it.
  const Window expected[4] = {{24, 36, 19}, {1392, 40, 6}, {1872, 45, 11}, {2862, 28, 14}};
  for (int n = 0; n < 4; ++n) {
    const Window w = TableEntry(n);
    EXPECT_EQ(w.offset, expected[n].offset) << "window " << n;
    EXPECT_EQ(w.width, expected[n].width) << "window " << n;
    EXPECT_EQ(w.height, expected[n].height) << "window " << n;
  }
}

TEST(ScreenBlock, FrameAndTitleField) {
  const std::uint8_t kV = 0xB3, kH = 0xC4;
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(testing::Message() << "window " << n);
    const Window w = TableEntry(n);
    EXPECT_EQ(Ch(n, 0, 0), 0xDA);
    // B4h and C3h end the frame line on both sides of the title, which stands between them in its
    // own colour.
    EXPECT_EQ(Ch(n, 0, 1), 0xB4);
    EXPECT_EQ(Ch(n, 0, w.width - 2), 0xC3);
    EXPECT_EQ(Ch(n, 0, w.width - 1), 0xBF);
    for (int c : {0, 1, w.width - 2, w.width - 1}) EXPECT_EQ(At(n, 0, c), 0x70) << c;
    for (int c = 2; c < w.width - 2; ++c) EXPECT_EQ(At(n, 0, c), 0x4F) << "title field col " << c;
    for (int r = 1; r < w.height - 1; ++r) {
      EXPECT_EQ(Ch(n, r, 0), kV) << r;
      EXPECT_EQ(Ch(n, r, w.width - 1), kV) << r;
      EXPECT_EQ(At(n, r, 0), 0x70);
      EXPECT_EQ(At(n, r, w.width - 1), 0x70);
    }
    EXPECT_EQ(Ch(n, w.height - 1, 0), 0xC0);
    EXPECT_EQ(Ch(n, w.height - 1, w.width - 1), 0xD9);
    for (int c = 1; c < w.width - 1; ++c) {
      EXPECT_EQ(Ch(n, w.height - 1, c), kH) << c;
      EXPECT_EQ(At(n, w.height - 1, c), 0x70) << c;
    }
  }
}

// Texts of the window table; every character in the given attribute.
TEST(ScreenBlock, Texts) {
  // Row and column are relative to the window. The blank texts pin down the input fields, 8 cells
  // for the name and 6 for the password.
  struct Case { int window, row, col; const char* text; std::uint8_t attr; };
  const Case cases[] = {
      {0, 0, 10, "VARNO Boot-Menü", 0x4F},
      {0, 2, 4, "Partitionsliste", 0x70},
      {0, 4, 4, "1:", 0x70}, {0, 5, 4, "2:", 0x70}, {0, 6, 4, "3:", 0x70}, {0, 7, 4, "4:", 0x70},
      {0, 10, 2, "Autostart beginnt in", 0x70},
      {0, 10, 22, "▐", 0x70}, {0, 10, 23, "9", 0x0C}, {0, 10, 24, "▌", 0x70},
      {0, 10, 25, "Sekunden", 0x70},
      {0, 11, 2, "────────────────────────────────", 0x70},
      {0, 12, 1, " ♦ ", 0x74}, {0, 12, 4, "Partitionsauswahl über Cursor,", 0x70},
      {0, 13, 1, "   ", 0x70}, {0, 13, 4, "Ziffern oder Fx-Tasten", 0x70},
      {0, 14, 1, " ♦ ", 0x74}, {0, 14, 4, "ESC stoppt den Autostart", 0x70},
      {0, 15, 1, " ♦ ", 0x74}, {0, 15, 4, "D startet Diskette in A:", 0x70},
      {0, 16, 1, " ♦ ", 0x74}, {0, 16, 4, "I gibt Infos über VARNO aus", 0x70},
      {1, 0, 14, "Systemstart", 0x4F},
      {1, 2, 2, "Der Boot-Manager versucht jetzt, das", 0x70},
      {1, 3, 2, "System von Diskette zu starten ...", 0x70},
      {2, 0, 19, "Hinweis", 0x4F},
      {2, 8, 21, "O", 0x7F}, {2, 8, 22, "K", 0x70},
      {3, 0, 6, "VARNO Boot-Menü", 0x4F},
      {3, 2, 4, "Anmeldung", 0x70},
      {3, 4, 4, "Name:", 0x70}, {3, 4, 15, "        ", 0x0F},
      {3, 6, 4, "Passwort:", 0x70}, {3, 6, 15, "      ", 0x0F},
      {3, 11, 13, "O", 0x7F}, {3, 11, 14, "k", 0x70},
  };
  for (const Case& c : cases) {
    // After the conversion each character is one byte, so an index into the text is a column
    // offset; in UTF-8 the two bytes of an umlaut would shift everything behind it.
    const std::string text = Cp437(c.text);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int col = c.col + static_cast<int>(i);
      EXPECT_EQ(Ch(c.window, c.row, col), static_cast<std::uint8_t>(text[i]))
          << "window " << c.window << " row " << c.row << " col " << col << " in \"" << c.text << '"';
      EXPECT_EQ(At(c.window, c.row, col), c.attr)
          << "window " << c.window << " row " << c.row << " col " << col << " in \"" << c.text << '"';
    }
  }
  // a space on either side of the labels in the box edges
  for (auto [w, col, len] : {std::tuple{0, 4, 15}, std::tuple{3, 4, 9}}) {
    // For "Partitionsliste" these are columns 3 and 19.
    EXPECT_EQ(Ch(w, 2, col - 1), ' ') << "window " << w;
    EXPECT_EQ(Ch(w, 2, col + len), ' ') << "window " << w;
  }
}

// Inner boxes and buttons: top and left edges 70h, lower and right edges 7Fh.
TEST(ScreenBlock, InnerBoxesAndButtons) {
  // Both corners are inclusive: r1, c1 is the upper left cell and r2, c2 the lower right one.
  struct Box { int window, r1, c1, r2, c2; };
  const Box boxes[] = {{0, 2, 2, 9, 33}, {2, 7, 17, 9, 26}, {3, 2, 2, 8, 25}, {3, 10, 9, 12, 18}};
  for (const Box& b : boxes) {
    SCOPED_TRACE(testing::Message() << "window " << b.window << " box at " << b.r1 << "," << b.c1);
    EXPECT_EQ(Ch(b.window, b.r1, b.c1), 0xDA);
    EXPECT_EQ(At(b.window, b.r1, b.c1), 0x70);
    EXPECT_EQ(Ch(b.window, b.r2, b.c2), 0xD9);
    EXPECT_EQ(At(b.window, b.r2, b.c2), 0x7F);
    EXPECT_EQ(Ch(b.window, b.r1, b.c2), 0xBF);
    EXPECT_EQ(Ch(b.window, b.r2, b.c1), 0xC0);
    for (int r = b.r1 + 1; r < b.r2; ++r) {
      EXPECT_EQ(Ch(b.window, r, b.c1), 0xB3);
      EXPECT_EQ(At(b.window, r, b.c1), 0x70);
      EXPECT_EQ(Ch(b.window, r, b.c2), 0xB3);
      EXPECT_EQ(At(b.window, r, b.c2), 0x7F);
    }
    for (int c = b.c1 + 1; c < b.c2; ++c) {
      EXPECT_EQ(Ch(b.window, b.r2, c), 0xC4);
      EXPECT_EQ(At(b.window, b.r2, c), 0x7F);
      // The upper edge is checked for colour alone, because in windows 0 and 3 a label interrupts
      // its line.
      EXPECT_EQ(At(b.window, b.r1, c), 0x70);
    }
  }
  // the message box is empty above its button
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c < 44; ++c) {
      // The message lines are written into this area at run time, so the stored image has to be
      // blank here; row 7 is the top of the button.
      EXPECT_EQ(Ch(2, r, c), ' ') << r << "," << c;
      EXPECT_EQ(At(2, r, c), 0x70) << r << "," << c;
    }
}

}  // namespace
}  // namespace varno::boottest
