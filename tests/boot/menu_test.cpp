// The main image from the loader to the menu loop: the screen it draws, the
// default selection, type tags, highlight, countdown and the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "boot_fixture.h"

namespace varno::boottest {
namespace {

using Menu = BootTest;

TEST_F(Menu, FirstScreen) {
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  EXPECT_TRUE(pc.trace.unknown_calls.empty()) << pc.trace.unknown_calls.front();
  // window 0 at row 3, column 21
  EXPECT_TRUE(TextAt(3, 21, "┌┤", 0x70));
  EXPECT_TRUE(TextAt(3, 31, "VARNO Boot-Menü", 0x4F));
  EXPECT_TRUE(TextAt(3, 55, "├┐", 0x70));
  EXPECT_TRUE(TextAt(21, 21, "└", 0x70));
  // names of all four entries, the first one selected
  const char* names[4] = {"Erste Partition", "Zweite Partition", "Dritte Partition",
                          "Vierte Partition"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(TextAt(7 + i, 25, std::to_string(i + 1) + ":", i == 0 ? 0x4F : 0x70));
    EXPECT_TRUE(TextAt(7 + i, 28, std::string(names[i]) + std::string(20 - std::strlen(names[i]), ' '),
                       i == 0 ? 0x4F : 0x70));
  }
  EXPECT_EQ(HighlightedLine(), 0);
  // countdown digit in 0Ch between the half blocks
  EXPECT_TRUE(TextAt(13, 23, "Autostart beginnt in▐", 0x70));
  EXPECT_TRUE(TextAt(13, 44, "9", 0x0C));
  EXPECT_TRUE(TextAt(13, 45, "▌Sekunden", 0x70));
  EXPECT_TRUE(TextAt(17, 25, "ESC stoppt den Autostart", 0x70));
  // background everywhere else
  for (auto [r, c] : {std::pair{0, 0}, {24, 79}, {2, 40}, {12, 20}, {23, 60}}) {
    EXPECT_EQ(pc.Char(r, c), 0xB0) << r << "," << c;
    EXPECT_EQ(pc.Attr(r, c), 0x1F) << r << "," << c;
  }
  // work area
  EXPECT_EQ(pc.Word(0xC000), 0xB800);
  EXPECT_EQ(pc.Byte(0xC002), 18);
  EXPECT_EQ(pc.Byte(0xC003) & 0x04, 0x04) << "countdown running";
  EXPECT_EQ(pc.Byte(0xC004), 0);
  EXPECT_EQ(pc.Byte(0xC005), 0xEF);
  EXPECT_EQ(pc.Word(0xC006), 0x0000);
  EXPECT_EQ(pc.Word(0xC016), 0x0404) << "four entries allowed, the first is entry 1";
  // cursor hidden
  EXPECT_EQ(pc.Byte(0x461) << 8 | pc.Byte(0x460), 0x3F1F);
  // the screen block: 8 sectors from sector 3 to 0000:D000
  bool read_block = false;
  for (const DiskCall& c : pc.trace.disk_calls)
    if (c.function == 0x02 && c.cx == 0x0003 && c.count == 8 && c.dx == 0x0080 &&
        c.buffer_segment == 0 && c.buffer_offset == 0xD000)
      read_block = true;
  EXPECT_TRUE(read_block);
  EXPECT_EQ(CountCalls(0x03, 0x80), 0) << "nothing written before a start";
  EXPECT_EQ(pc.trace.mode_sets, 0) << "mode 3 is kept";
  EXPECT_EQ(pc.trace.bells, 0);
}

// Clearing and filling cover 4000 cells, twice the visible page.
TEST_F(Menu, BackgroundCoversTwoPages) {
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  // A page is 80 * 25 = 2000 cells of two bytes. The range therefore starts at cell 2000, the
  // first one below the visible page, and ends with cell 3999.
  const auto both = pc.Bytes(0xB8000 + 4000, 4000);
  for (std::size_t i = 0; i < both.size(); i += 2) {
    ASSERT_EQ(both[i], 0xB0) << "cell " << 2000 + i / 2;
    ASSERT_EQ(both[i + 1], 0x1F) << "cell " << 2000 + i / 2;
  }
  // Cell 4000 still holds a space, so the fill stopped exactly at its limit.
  EXPECT_EQ(pc.Byte(0xB8000 + 8000), 0x20) << "and no further";
}

// Names come from the entry-name records with their own attribute byte.
TEST_F(Menu, NamesFromTheRecords) {
  // The empty second name leaves the installed "Zweite Partition" in place, and the third uses all
  // 20 characters to test the right edge of the field.
  config.names = {"MS-DOS 6.22", "", "Zwanzig Zeichen lang", "Linux"};
  config.options = 0x00;
  ComposeBootTrack(pc.hard_disk, table, config);
  // The patch must come after the track is composed, since composing writes this sector, and
  // before the boot that loads it.
  pc.hard_disk.Sector(0)[0x01A + 22 * 3] = 0x74;  // attribute of record 4
  ASSERT_EQ(pc.Boot(), Stop::kIdle);
  EXPECT_TRUE(TextAt(7, 28, "MS-DOS 6.22         ", 0x4F));
  EXPECT_TRUE(TextAt(8, 28, "Zweite Partition    ", 0x70));
  EXPECT_TRUE(TextAt(9, 28, "Zwanzig Zeichen lang", 0x70));
  EXPECT_TRUE(TextAt(10, 28, "Linux               ", 0x74));
  EXPECT_EQ(pc.Char(9, 48), ' ') << "nothing after the 20 characters";
  // the highlight rule on an attribute of its own: 74h <-> 4Bh
  ASSERT_EQ(Press(keys::Char('4')), Stop::kIdle);
  // 74h XOR 3Fh is 4Bh, and the pairs 70h/4Fh and 71h/4Eh differ by the same 3Fh. Applying the
  // change twice gives the old attribute back, which the return to entry 1 checks below.
  EXPECT_EQ(pc.Attr(10, 28), 0x4B);
  EXPECT_EQ(pc.Attr(7, 28), 0x70);
  ASSERT_EQ(Press(keys::Char('1')), Stop::kIdle);
  EXPECT_EQ(pc.Attr(10, 28), 0x74);
  EXPECT_EQ(pc.Attr(7, 28), 0x4F);
}

// Bit 7 of the option byte and bits 2..7 of the mode byte mean nothing.
TEST_F(Menu, UnusedBitsIgnored) {
  config.options = 0x84;
  config.mode = 0xFC;
  table[0].type = 0x06;
  table[2].type = 0x0B;
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  EXPECT_EQ(pc.Byte(0xC005), 0xEF) << "single user";
  EXPECT_TRUE(TextAt(13, 44, "9", 0x0C)) << "countdown as with 04h";
  EXPECT_EQ(pc.trace.glyph_loads.size(), 0u) << "no effects";
  EXPECT_NE(pc.Char(7, 48), '$') << "no type tags";
  ASSERT_EQ(Press(keys::F(2)), Stop::kHandOver);
  EXPECT_EQ(pc.Byte(0x0600 + 0x1C2), 0x06) << "nothing hidden";
  EXPECT_EQ(pc.Byte(0x0600 + 0x1E2), 0x0B) << "nothing hidden";
}

// The allowed entries: names only for them, C016h = 4 - first, count.
TEST_F(Menu, AllowedEntries) {
  struct Case { std::uint8_t rights; std::uint16_t c016; };
  const Case cases[] = {{0x8F, 0x0404}, {0x8C, 0x0202}, {0x8A, 0x0203}, {0x89, 0x0204},
                        {0x80, 0x0000}, {0xE6, 0x0203}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rights " << std::hex << int(c.rights));
    EmbeddedPc fresh;
    Config cfg;
    cfg.mode = 0x01;
    cfg.options = 0x20;  // type tags: on every line, whatever the rights
    ForceRights(fresh, c.rights);
    ComposeBootTrack(fresh.hard_disk, DefaultTable(), cfg);
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    EXPECT_EQ(fresh.Word(0xC016) & (c.c016 ? 0xFFFF : 0xFF00), c.c016);
    const char* tags[4] = {"$06", "$07", "$0B", "$83"};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(fresh.Char(7 + i, 28), (c.rights >> i & 1) ? "EZDV"[i] : ' ') << "line " << i;
      EXPECT_EQ(fresh.Text(7 + i, 48, 3), tags[i]) << "line " << i;
    }
  }
}

// The shadow of window 0 at row 3, column 21: rows 4..21 at columns 57 and
// 58, row 22 from column 22 to 58, only the attributes.
TEST_F(Menu, WindowShadow) {
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  for (int r = 4; r <= 21; ++r)
    for (int c : {57, 58}) {
      // The shadow recolours the background but keeps its character, so B0h must survive under
      // attribute 07h.
      EXPECT_EQ(pc.Attr(r, c), 0x07) << r << "," << c;
      EXPECT_EQ(pc.Char(r, c), 0xB0) << r << "," << c;
    }
  for (int c = 22; c <= 58; ++c) {
    EXPECT_EQ(pc.Attr(22, c), 0x07) << "22," << c;
    EXPECT_EQ(pc.Char(22, c), 0xB0) << "22," << c;
  }
  // These cells touch the ends and corners of the shadow, so a shadow one row or column too long
  // or shifted is caught.
  for (auto [r, c] : {std::pair{3, 57}, {3, 58}, {22, 21}, {23, 22}, {23, 58}, {21, 59}, {22, 59}}) {
    EXPECT_EQ(pc.Attr(r, c), 0x1F) << r << "," << c << " is not in the shadow";
  }
}

TEST_F(Menu, VideoModeAndScreenSegment) {
  struct Case { std::uint8_t bios_mode; bool mono; int mode_sets; std::uint16_t segment; };
  const Case cases[] = {{3, false, 0, 0xB800}, {1, false, 1, 0xB800}, {0x12, false, 1, 0xB800},
                        {7, true, 1, 0xB000}};
  for (const Case& c : cases) {
    EmbeddedPc fresh;
    fresh.SetByte(0x449, c.bios_mode);
    fresh.video.mono_adapter = c.mono;
    ComposeBootTrack(fresh.hard_disk, DefaultTable());
    ASSERT_EQ(fresh.Boot(), Stop::kIdle) << "mode " << int(c.bios_mode);
    EXPECT_EQ(fresh.trace.mode_sets, c.mode_sets) << "mode " << int(c.bios_mode);
    if (c.mode_sets) {
      EXPECT_EQ(fresh.trace.video_calls.front().ax, 0x0003);
    }
    EXPECT_EQ(fresh.Word(0xC000), c.segment) << "mode " << int(c.bios_mode);
    EXPECT_EQ(fresh.ScreenBase(), c.segment * 16u);
    EXPECT_EQ(fresh.Char(7, 28), 'E') << "menu drawn into " << std::hex << c.segment << "\n"
                                      << fresh.Dump();
  }
}

// The default is the lowest-numbered entry whose status is exactly 80h.
TEST_F(Menu, DefaultSelection) {
  struct Case { std::array<std::uint8_t, 4> status; int selected; };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, 0}, {{0x00, 0x00, 0x80, 0x00}, 2},
      {{0x00, 0x80, 0x00, 0x80}, 1}, {{0x00, 0x00, 0x00, 0x80}, 3},
      {{0x81, 0x7F, 0x00, 0x80}, 3}, {{0x80, 0x80, 0x80, 0x80}, 0},
  };
  for (const Case& c : cases) {
    EmbeddedPc fresh;
    Table t = DefaultTable();
    for (int i = 0; i < 4; ++i) t[i].status = c.status[i];
    ComposeBootTrack(fresh.hard_disk, t);
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    EXPECT_EQ(fresh.Byte(0xC004), c.selected) << "status " << std::hex << int(c.status[0]) << " "
                                              << int(c.status[1]) << " " << int(c.status[2]) << " "
                                              << int(c.status[3]);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(fresh.Attr(7 + i, 28), i == c.selected ? 0x4F : 0x70) << "line " << i;
  }
}

// Type tags "$", two hex digits, FAh, class letter at column 48; 71h, and
// 4Eh on the highlighted line; the highlight turns 70h into 4Fh.
TEST_F(Menu, TypeTagsAndHighlight) {
  struct Case { std::uint8_t type; const char* tag; };
  const Case cases[] = {
      {0x00, "$00·-"}, {0x01, "$01·F"}, {0x04, "$04·F"}, {0x06, "$06·F"}, {0x05, "$05·X"},
      {0x0F, "$0F·X"}, {0x0B, "$0B·W"}, {0x0C, "$0C·W"}, {0x0E, "$0E·W"}, {0x11, "$11·H"},
      {0x14, "$14·H"}, {0x16, "$16·H"}, {0x1B, "$1B·H"}, {0x1C, "$1C·H"}, {0x1E, "$1E·H"},
      {0x07, "$07·?"}, {0x17, "$17·?"}, {0x83, "$83·?"}, {0xFF, "$FF·?"}, {0x0D, "$0D·?"},
  };
  for (std::size_t first = 0; first < std::size(cases); first += 4) {
    EmbeddedPc fresh;
    Table t = DefaultTable();
    for (int i = 0; i < 4; ++i) t[i].type = cases[(first + i) % std::size(cases)].type;
    Config cfg;
    cfg.options = 0x24;
    ComposeBootTrack(fresh.hard_disk, t, cfg);
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    for (int i = 0; i < 4; ++i) {
      const Case& c = cases[(first + i) % std::size(cases)];
      const std::string want = Cp437(c.tag);
      EXPECT_EQ(fresh.Text(7 + i, 48, 5), want) << "type " << std::hex << int(c.type);
      for (int k = 0; k < 5; ++k)
        EXPECT_EQ(fresh.Attr(7 + i, 48 + k), i == 0 ? 0x4E : 0x71) << "type " << std::hex
                                                                  << int(c.type);
    }
  }
}

TEST_F(Menu, HighlightFollowsTheSelection) {
  config.options = 0x24;
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  // Choosing entry 3 twice in a row matters: a highlight that merely toggled would turn 4Fh back
  // into 70h the second time. The last step returns to the first line, which the edge checks after
  // the loop rely on.
  for (int sel : {2, 2, 3, 0}) {
    ASSERT_EQ(Press(keys::Char(static_cast<char>('1' + sel))), Stop::kIdle);
    for (int i = 0; i < 4; ++i) {
      for (int c = 24; c < 54; ++c) {
        const std::uint8_t a = pc.Attr(7 + i, c);
        // The tag fills columns 48 to 52. Column 53 is still part of the highlighted bar but has
        // the plain line colours.
        const bool tag = c >= 48 && c < 53;
        const int want = i == sel ? (tag ? 0x4E : 0x4F) : (tag ? 0x71 : 0x70);
        EXPECT_EQ(a, want) << "line " << i << " col " << c;
      }
    }
  }
  EXPECT_EQ(pc.Attr(7, 23), 0x70) << "the box edge is not highlighted";
  EXPECT_EQ(pc.Attr(7, 54), 0x7F) << "the box edge is not highlighted";
}

// Keys in the menu loop, from the first idle poll.
TEST_F(Menu, Keys) {
  enum class Then { kSelected, kStarted, kMessage, kRestart, kFloppy };
  struct Case {
    const char* what;
    int active;  // entry marked 80h, -1 for none
    std::vector<Key> keys;
    Then then;
    int entry;  // selected or started entry
  };
  const Case cases[] = {
      {"1", -1, {keys::Char('1')}, Then::kSelected, 0},
      {"2", -1, {keys::Char('2')}, Then::kSelected, 1},
      {"3", -1, {keys::Char('3')}, Then::kSelected, 2},
      {"4", -1, {keys::Char('4')}, Then::kSelected, 3},
      {"4 then 1", -1, {keys::Char('4'), keys::Char('1')}, Then::kSelected, 0},
      {"5 is ignored", 1, {keys::Char('5')}, Then::kSelected, 1},
      {"0 is ignored", 1, {keys::Char('0')}, Then::kSelected, 1},
      {"x is ignored", 2, {keys::Char('x')}, Then::kSelected, 2},
      {"Esc only stops", 2, {keys::kEsc}, Then::kSelected, 2},
      {"up on 1 wraps to 4", -1, {keys::kUp}, Then::kSelected, 3},
      {"down on 4 wraps to 1", 3, {keys::kDown}, Then::kSelected, 0},
      {"down on 1", -1, {keys::kDown}, Then::kSelected, 1},
      {"up, up on 1", -1, {keys::kUp, keys::kUp}, Then::kSelected, 2},
      {"F1", 2, {keys::F(1)}, Then::kStarted, 0},
      {"F2", -1, {keys::F(2)}, Then::kStarted, 1},
      {"F3", -1, {keys::F(3)}, Then::kStarted, 2},
      {"F4", -1, {keys::F(4)}, Then::kStarted, 3},
      {"F5 is ignored", -1, {keys::F(5)}, Then::kSelected, 0},
      {"Enter starts the default", 2, {keys::kEnter}, Then::kStarted, 2},
      {"space starts the default", 1, {keys::kSpace}, Then::kStarted, 1},
      {"Enter with none active", -1, {keys::kEnter}, Then::kStarted, 0},
      {"3 then Enter", 1, {keys::Char('3'), keys::kEnter}, Then::kStarted, 2},
      {"down then space", 3, {keys::kDown, keys::kSpace}, Then::kStarted, 0},
      {"I", -1, {keys::Char('I')}, Then::kMessage, 0},
      {"i", -1, {keys::Char('i')}, Then::kMessage, 0},
      {"D", -1, {keys::Char('D')}, Then::kFloppy, 0},
      {"d", -1, {keys::Char('d')}, Then::kFloppy, 0},
      {"R", -1, {keys::Char('R')}, Then::kRestart, 0},
      {"r", -1, {keys::Char('r')}, Then::kRestart, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    fresh.floppy.present = false;
    Table t = DefaultTable();
    if (c.active >= 0) t[c.active].status = 0x80;
    ComposeBootTrack(fresh.hard_disk, t);
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    for (const Key& k : c.keys) fresh.PushKey(k);
    const Stop stop = fresh.Run();
    switch (c.then) {
      case Then::kSelected:
        ASSERT_EQ(stop, Stop::kIdle) << StopName(stop);
        EXPECT_EQ(fresh.Byte(0xC004), c.entry);
        for (int i = 0; i < 4; ++i)
          EXPECT_EQ(fresh.Attr(7 + i, 28), i == c.entry ? 0x4F : 0x70) << "line " << i;
        EXPECT_EQ(fresh.trace.disk_calls.back().function, 0x02) << "no start";
        break;
      case Then::kStarted:
        ASSERT_EQ(stop, Stop::kHandOver) << StopName(stop);
        EXPECT_EQ(fresh.Reg(UC_X86_REG_SI), 0x07BEu + 16 * c.entry);
        EXPECT_EQ(MarkerAt(fresh, 0x7C00), "PBS" + std::to_string(c.entry + 1));
        break;
      case Then::kMessage:
        ASSERT_EQ(stop, Stop::kKeyWait) << StopName(stop);
        EXPECT_EQ(fresh.Text(9, 19, 5), "Info:");
        break;
      case Then::kRestart:
        ASSERT_EQ(stop, Stop::kRestart) << StopName(stop);
        EXPECT_EQ(fresh.Word(0x472), 0x1234);
        EXPECT_EQ(fresh.Reg(UC_X86_REG_CS), 0xFFFFu);
        EXPECT_EQ(fresh.trace.last_stop_address, 0xFFFF0u);
        for (const DiskCall& d : fresh.trace.disk_calls) EXPECT_NE(d.function, 0x03) << "no write";
        break;
      case Then::kFloppy:
        ASSERT_EQ(stop, Stop::kKeyWait) << StopName(stop);
        EXPECT_GE(std::count_if(fresh.trace.disk_calls.begin(), fresh.trace.disk_calls.end(),
                                [](const DiskCall& d) { return d.drive == 0x00; }),
                  2);
        break;
    }
  }
}

}  // namespace
}  // namespace varno::boottest
