// Key D (start from drive A:), the boot message box and the info message.
#include <gtest/gtest.h>

#include <algorithm>

#include "boot_fixture.h"
#include "bootmgr/layout.h"

namespace varno::boottest {
namespace {

using Floppy = BootTest;
using MessageBox = BootTest;

std::vector<std::uint8_t> FloppyBootSector() {
  std::vector<std::uint8_t> s = MarkerSector(0);
  s[3] = 'F';
  s[4] = 'L';
  s[5] = 'O';
  s[6] = 'P';
  return s;
}

// Calls on drive 00h, as "R" (reset) and "r"/"x" (read ok / failed).
std::string FloppyCalls(const EmbeddedPc& pc) {
  std::string s;
  for (const DiskCall& c : pc.trace.disk_calls) {
    if (c.drive != 0x00) continue;
    if (c.function == 0x00) s += 'R';
    else if (c.function == 0x02) s += c.carry ? 'x' : 'r';
    else s += '?';
  }
  return s;
}

TEST_F(Floppy, StartsTheFloppyBootSector) {
  const auto boot = FloppyBootSector();
  std::copy(boot.begin(), boot.end(), pc.floppy.Sector(0).begin());
  table[1].status = 0x80;
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  const std::vector<std::uint8_t> sector1 = DiskSector1();
  ASSERT_EQ(Press(keys::Char('D')), Stop::kHandOver);
  EXPECT_EQ(FloppyCalls(pc), "Rr");
  EXPECT_EQ(pc.Bytes(0x7C00, 512), boot);
  EXPECT_EQ(pc.Bytes(0xA000, 512), boot) << "read to the one-sector buffer";
  EXPECT_EQ(pc.Reg(UC_X86_REG_DX) & 0xFF, 0x00u);
  EXPECT_EQ(pc.Reg(UC_X86_REG_DS), 0x0000u);
  EXPECT_EQ(pc.Reg(UC_X86_REG_CS), 0x0000u);
  EXPECT_EQ(pc.Reg(UC_X86_REG_SI), 0x0000u) << "SI = 0 at a floppy start";
  EXPECT_EQ(DiskSector1(), sector1) << "the floppy start changes nothing on the disk";
  EXPECT_EQ(CountCalls(0x03, 0x80), 0);
  EXPECT_EQ(pc.trace.mode_sets, 1) << "the video mode is set again";
  for (const DiskCall& c : pc.trace.disk_calls)
    if (c.drive == 0x00 && c.function == 0x02) {
      EXPECT_EQ(c.cx, 0x0001);
      EXPECT_EQ(c.dx, 0x0000);
      EXPECT_EQ(c.count, 1);
      EXPECT_EQ(c.buffer_segment, 0);
      EXPECT_EQ(c.buffer_offset, 0xA000);
    }
}

// Up to five attempts, each a reset and a read; the message depends on the
// status of the last read: 80h = drive empty or open, anything else = unreadable.
TEST_F(Floppy, Attempts) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> statuses;  // of the failing reads, in order
    bool present;
    std::string calls;
    enum { kStarts, kEmpty, kUnreadable } then;
  };
  const Case cases[] = {
      {"no diskette", {}, false, "RxRxRxRxRx", Case::kEmpty},
      {"read errors", {0x04, 0x04, 0x04, 0x04, 0x04}, true, "RxRxRxRxRx", Case::kUnreadable},
      {"last status 80h", {0x04, 0x10, 0x04, 0x04, 0x80}, true, "RxRxRxRxRx", Case::kEmpty},
      {"last status not 80h", {0x80, 0x80, 0x80, 0x80, 0x06}, true, "RxRxRxRxRx", Case::kUnreadable},
      {"fourth read works", {0x80, 0x80, 0x06}, true, "RxRxRxRr", Case::kStarts},
      {"fifth read works", {0x80, 0x80, 0x80, 0x80}, true, "RxRxRxRxRr", Case::kStarts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    fresh.floppy.present = c.present;
    const auto boot = FloppyBootSector();
    std::copy(boot.begin(), boot.end(), fresh.floppy.Sector(0).begin());
    for (std::uint8_t status : c.statuses)
      fresh.disk_bios.faults.push_back(Fail(0x00, 0x02, status, 1));
    ComposeBootTrack(fresh.hard_disk, DefaultTable());
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    fresh.PushKey(keys::kEsc);
    ASSERT_EQ(fresh.Run(), Stop::kIdle);
    const auto menu = fresh.Screen();
    fresh.PushKey(keys::Char('d'));
    const Stop stop = fresh.Run();
    EXPECT_EQ(FloppyCalls(fresh), c.calls);
    if (c.then == Case::kStarts) {
      ASSERT_EQ(stop, Stop::kHandOver) << StopName(stop);
      EXPECT_EQ(fresh.Bytes(0x7C00, 512), boot);
      continue;
    }
    ASSERT_EQ(stop, Stop::kKeyWait) << StopName(stop);
    pc.Write(0xB8000, fresh.Screen());
    const std::string empty[4] = {"", "Laufwerk A: ist leer oder nicht", "geschlossen", ""};
    const std::string unreadable[4] = {"", "Die Diskette kann nicht gelesen werden", "", ""};
    EXPECT_TRUE(MessageShown(c.then == Case::kEmpty ? empty : unreadable));
    fresh.PushKey(keys::kEnter);
    ASSERT_EQ(fresh.Run(), Stop::kIdle) << "back to the menu, Enter only closed the box";
    EXPECT_EQ(fresh.Screen(), menu) << fresh.Dump();
    EXPECT_EQ(CountCalls(0x03, 0x80), 0);
  }
}

// A sector that was read but holds one byte value throughout (a blank,
// zeroed or freshly formatted diskette) is no boot sector: the box for an
// unreadable diskette after that one read, and the menu again. One other
// byte anywhere, a missing signature notwithstanding, starts it.
TEST_F(Floppy, OneByteThroughoutIsNoBootSector) {
  struct Case {
    const char* what;
    std::uint8_t fill;
    int odd_at;  // -1: none
    std::uint8_t odd;
    bool starts;
  };
  const Case cases[] = {
      {"zeroed", 0x00, -1, 0, false},
      {"formatted (F6h)", 0xF6, -1, 0, false},
      {"erased (FFh)", 0xFF, -1, 0, false},
      {"zeroed, first byte differs", 0x00, 0, 0xEB, true},
      {"zeroed, last byte differs", 0x00, 511, 0xAA, true},
      {"F6h, one byte in the middle differs", 0xF6, 300, 0xF7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    auto sector = fresh.floppy.Sector(0);
    std::fill(sector.begin(), sector.end(), c.fill);
    if (c.odd_at >= 0) sector[c.odd_at] = c.odd;
    const std::vector<std::uint8_t> content(sector.begin(), sector.end());
    ComposeBootTrack(fresh.hard_disk, DefaultTable());
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    fresh.PushKey(keys::kEsc);
    ASSERT_EQ(fresh.Run(), Stop::kIdle);
    const auto menu = fresh.Screen();
    const std::vector<std::uint8_t> mbr = fresh.Bytes(0x7C00, 512);
    fresh.PushKey(keys::Char('d'));
    const Stop stop = fresh.Run();
    EXPECT_EQ(FloppyCalls(fresh), "Rr") << "one read; it worked";
    if (c.starts) {
      ASSERT_EQ(stop, Stop::kHandOver) << StopName(stop);
      EXPECT_EQ(fresh.Bytes(0x7C00, 512), content);
      continue;
    }
    ASSERT_EQ(stop, Stop::kKeyWait) << StopName(stop);
    pc.Write(0xB8000, fresh.Screen());
    const std::string unreadable[4] = {"", "Die Diskette kann nicht gelesen werden", "", ""};
    EXPECT_TRUE(MessageShown(unreadable));
    EXPECT_EQ(fresh.Bytes(0x7C00, 512), mbr) << "the boot manager's MBR stays at 7C00h";
    fresh.PushKey(keys::kEnter);
    ASSERT_EQ(fresh.Run(), Stop::kIdle) << "back to the menu";
    EXPECT_EQ(fresh.Screen(), menu) << fresh.Dump();
    fresh.PushKey(keys::Char('2'));
    ASSERT_EQ(fresh.Run(), Stop::kIdle);
    EXPECT_EQ(fresh.Byte(bootmgr::kWorkSelected), 1) << "the menu still takes keys";
  }
}

// Window 1 at row 7, column 19 for 27 ticks, then the menu again for 9
// ticks, then the first reset of drive A:.
TEST_F(Floppy, NoticeWindowAndWaits) {
  pc.floppy.present = false;
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  ASSERT_EQ(Press(keys::kEsc), Stop::kIdle);
  const auto menu = pc.Screen();
  std::vector<std::uint8_t> window;
  int window_ticks = 0;
  pc.hooks.on_tick = [&](EmbeddedPc& p) {
    if (p.Text(7, 33, 11) == "Systemstart") {
      ++window_ticks;
      if (window.empty()) window = p.Screen();
    }
  };
  std::uint64_t ticks_at_d = pc.trace.ticks_elapsed, ticks_at_reset = 0;
  std::vector<std::uint8_t> at_reset;
  pc.hooks.on_service = [&](EmbeddedPc& p, std::uint8_t v) {
    if (v == 0x13 && p.Reg(UC_X86_REG_AX) >> 8 == 0 && (p.Reg(UC_X86_REG_DX) & 0xFF) == 0 &&
        at_reset.empty()) {
      at_reset = p.Screen();
      ticks_at_reset = p.trace.ticks_elapsed;
    }
  };
  ASSERT_EQ(Press(keys::Char('D')), Stop::kKeyWait);
  ASSERT_FALSE(window.empty()) << "window 1 never shown";
  pc.Write(0xB8000, window);
  EXPECT_TRUE(TextAt(7, 19, "┌┤", 0x70));
  EXPECT_TRUE(TextAt(7, 33, "Systemstart", 0x4F));
  EXPECT_TRUE(TextAt(9, 21, "Der Boot-Manager versucht jetzt, das", 0x70));
  EXPECT_TRUE(TextAt(10, 21, "System von Diskette zu starten ...", 0x70));
  EXPECT_TRUE(TextAt(12, 19, "└", 0x70));
  // shadow: rows 8..12 at columns 59, 60; row 13 from column 20 to 60
  for (int r = 8; r <= 12; ++r)
    for (int c : {59, 60}) EXPECT_EQ(pc.Attr(r, c), 0x07) << r << "," << c;
  for (int c = 20; c <= 60; ++c) EXPECT_EQ(pc.Attr(13, c), 0x07) << "13," << c;
  EXPECT_EQ(pc.Char(13, 40), menu[160 * 13 + 80]) << "the shadow keeps the characters";
  EXPECT_EQ(pc.Attr(7, 59), menu[160 * 7 + 119]) << "row 7 right of the window is not shadowed";
  EXPECT_GE(window_ticks, 26);
  EXPECT_LE(window_ticks, 29);
  EXPECT_EQ(at_reset, menu) << "the menu is restored before the drive is touched";
  EXPECT_GE(ticks_at_reset - ticks_at_d, 36u);
  EXPECT_LE(ticks_at_reset - ticks_at_d, 40u);
}

// The boot message box: window 2 at row 7, column 17 with its shadow, the
// four texts from row 9, a beep, any key (no click), the screen put back.
TEST_F(MessageBox, InfoBoxAndExactRestore) {
  config.options = 0x26;  // clicks, auto-select, extra infos
  table[2].status = 0x80;
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  ASSERT_EQ(Press(keys::Char('z')), Stop::kIdle);  // stops the countdown
  const auto menu = pc.Screen();
  const int bells = pc.trace.bells;
  ASSERT_EQ(Press(keys::Char('I')), Stop::kKeyWait);
  EXPECT_EQ(pc.trace.bells, bells + 1);
  EXPECT_TRUE(TextAt(7, 17, "┌┤", 0x70));
  EXPECT_TRUE(TextAt(7, 36, "Hinweis", 0x4F));
  EXPECT_TRUE(TextAt(7, 60, "├┐", 0x70));
  EXPECT_TRUE(TextAt(15, 38, "O", 0x7F));
  EXPECT_TRUE(TextAt(15, 39, "K", 0x70));
  EXPECT_TRUE(TextAt(17, 17, "└", 0x70));
  EXPECT_TRUE(TextAt(9, 19, "Info: Boot-Manager VARNO Version 6.3 (D)", 0x70));
  // lines 2 to 4 are the implementer's; 2 in 70h, 3 and 4 in 71h, ending inside the box
  for (int row = 10; row <= 12; ++row) {
    EXPECT_NE(pc.Char(row, 19), ' ') << "line " << row - 8 << " is empty";
    EXPECT_EQ(pc.Attr(row, 19), row == 10 ? 0x70 : 0x71) << "line " << row - 8;
    EXPECT_EQ(pc.Char(row, 60), ' ');
    EXPECT_EQ(pc.Char(row, 61), 0xB3) << "line " << row - 8 << " runs into the frame";
  }
  for (int r = 8; r <= 17; ++r)
    for (int c : {62, 63}) {
      EXPECT_EQ(pc.Attr(r, c), 0x07) << r << "," << c;
      EXPECT_EQ(pc.Char(r, c), menu[160 * r + 2 * c]) << r << "," << c;
    }
  for (int c = 18; c <= 63; ++c) {
    EXPECT_EQ(pc.Attr(18, c), 0x07) << "18," << c;
    EXPECT_EQ(pc.Char(18, c), menu[160 * 18 + 2 * c]) << "18," << c;
  }
  EXPECT_EQ(pc.Attr(18, 17), menu[160 * 18 + 35]);
  EXPECT_EQ(pc.Attr(7, 62), menu[160 * 7 + 125]);
  const int clicks = pc.trace.clicks;
  ASSERT_EQ(Press(keys::Char('4')), Stop::kIdle);
  EXPECT_EQ(pc.trace.clicks, clicks) << "the key that closes the box does not click";
  EXPECT_EQ(pc.Byte(0xC004), 2) << "the key is discarded, not taken as a selection";
  EXPECT_EQ(pc.Screen(), menu) << "menu, highlight and countdown line exactly as before\n"
                               << pc.Dump();
}

// A message box over a running countdown (a refused start at "0"): the
// menu comes back with the countdown lines blanked and the highlight redrawn.
TEST_F(MessageBox, RefusedAutoStart) {
  ForceRights(pc, 0x8E);  // entries 2..4; the default entry 1 is not allowed
  pc.limits.idle_polls = 1000;
  std::vector<std::uint8_t> under;
  pc.hooks.on_service = [&under](EmbeddedPc& p, std::uint8_t v) {
    if (v == 0x10 && p.Reg(UC_X86_REG_AX) == 0x0E07 && under.empty()) under = p.Screen();
  };
  ASSERT_EQ(BootToMenu(), Stop::kKeyWait);
  EXPECT_TRUE(TextAt(10, 19, "Sie haben keine Berechtigung für diesen", 0x70));
  ASSERT_EQ(under.size(), 4000u);
  EXPECT_EQ(under[160 * 13 + 88], '0') << "the box came when the countdown reached 0";
  pc.limits.idle_polls = 300;
  ASSERT_EQ(Press(keys::kSpace), Stop::kIdle) << "no second start";
  EXPECT_TRUE(Blank(13, 23, 32, 0x70));
  EXPECT_TRUE(Blank(17, 23, 32, 0x70));
  EXPECT_EQ(HighlightedLine(), 0);
  EXPECT_EQ(pc.Text(8, 28, 6), "Zweite");
  EXPECT_EQ(CountCalls(0x03, 0x80), 0);
}

}  // namespace
}  // namespace varno::boottest
