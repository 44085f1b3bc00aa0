// The auto-select countdown, its blanking, clicks and the Scroll Lock
// diagnostics of the menu loop.
#include <gtest/gtest.h>

#include "boot_fixture.h"

namespace varno::boottest {
namespace {

using Countdown = BootTest;

// From "9" down: every digit stays 18 ticks; at "0" the selected entry starts.
TEST_F(Countdown, RunsDownAndStartsTheSelection) {
  struct Case { std::uint8_t options; char digit; int active; int clicks; };
  const Case cases[] = {{0x04, '9', 2, 0}, {0x06, '9', -1, 9}, {0x06, '3', 1, 3}, {0x04, '1', 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "options " << std::hex << int(c.options) << " digit " << c.digit);
    EmbeddedPc fresh;
    Table t = DefaultTable();
    if (c.active >= 0) t[c.active].status = 0x80;
    Config cfg;
    cfg.options = c.options;
    cfg.countdown_digit = static_cast<std::uint8_t>(c.digit);
    ComposeBootTrack(fresh.hard_disk, t, cfg);
    fresh.limits.idle_polls = 1000;
    std::string seen;
    fresh.hooks.on_idle_poll = [&seen](EmbeddedPc& p) { seen.push_back(static_cast<char>(p.Char(13, 44))); };
    int clicks_at_menu = -1;
    fresh.hooks.on_service = [&clicks_at_menu](EmbeddedPc& p, std::uint8_t v) {
      if (v == 0x16 && clicks_at_menu < 0) clicks_at_menu = p.trace.clicks;
    };
    ASSERT_EQ(fresh.Boot(), Stop::kHandOver);
    const int seconds = c.digit - '0';
    std::string want;
    for (int d = seconds; d >= 1; --d) want += std::string(18, static_cast<char>('0' + d));
    EXPECT_EQ(seen, want) << "one countdown step per idle tick, 18 per digit";
    EXPECT_EQ(fresh.trace.clicks - clicks_at_menu, c.clicks);
    const int started = c.active < 0 ? 0 : c.active;
    EXPECT_EQ(fresh.Reg(UC_X86_REG_SI), 0x07BEu + 16 * started);
    EXPECT_EQ(MarkerAt(fresh, 0x7C00), "PBS" + std::to_string(started + 1));
  }
}

// Any key stops the countdown for good and blanks the countdown line and
// the "ESC stoppt den Autostart" line (32 spaces in 70h from column 23).
TEST_F(Countdown, AKeyStopsItAndBlanksBothLines) {
  const Key stoppers[] = {keys::kEsc, keys::Char('x'), keys::Char('2'), keys::kUp, keys::F(10)};
  for (const Key& key : stoppers) {
    SCOPED_TRACE(testing::Message() << "scan " << std::hex << int(key.scan));
    EmbeddedPc fresh;
    ComposeBootTrack(fresh.hard_disk, DefaultTable());
    fresh.limits.idle_polls = 5;  // a few ticks into the countdown
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    ASSERT_EQ(fresh.Char(13, 44), '9');
    fresh.PushKey(key);
    fresh.limits.idle_polls = 400;  // longer than a whole countdown
    ASSERT_EQ(fresh.Run(), Stop::kIdle) << "nothing starts after the key";
    for (int row : {13, 17})
      for (int c = 23; c < 55; ++c) {
        EXPECT_EQ(fresh.Char(row, c), ' ') << row << "," << c;
        EXPECT_EQ(fresh.Attr(row, c), 0x70) << row << "," << c;
      }
    EXPECT_EQ(fresh.Char(13, 22), ' ');
    EXPECT_EQ(fresh.Char(13, 21), 0xB3) << "the frame stays";
    EXPECT_EQ(fresh.Char(13, 56), 0xB3) << "the frame stays";
    EXPECT_EQ(fresh.Byte(0xC003) & 0x04, 0) << "running bit cleared in the work copy";
    EXPECT_EQ(fresh.Byte(0x7C12), 0x04) << "the option byte itself is unchanged";
  }
}

// Without auto-select, and in multi-user mode, the lines are blank from the start.
TEST_F(Countdown, NeverStarted) {
  struct Case { const char* what; std::uint8_t options, mode; std::optional<std::uint8_t> rights; };
  const Case cases[] = {
      {"auto-select off", 0x00, 0x00, {}},
      {"auto-select off, extra infos", 0x20, 0x02, {}},
      {"multi-user", 0x04, 0x01, 0x8F},
      {"multi-user, hide bit", 0x04, 0x03, 0xCF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    Config cfg;
    cfg.options = c.options;
    cfg.mode = c.mode;
    if (c.rights) ForceRights(fresh, *c.rights);
    ComposeBootTrack(fresh.hard_disk, DefaultTable(), cfg);
    fresh.limits.idle_polls = 300;
    ASSERT_EQ(fresh.Boot(), Stop::kIdle) << "no start without a key";
    for (int row : {13, 17})
      for (int col = 23; col < 55; ++col) {
        EXPECT_EQ(fresh.Char(row, col), ' ') << row << "," << col;
        EXPECT_EQ(fresh.Attr(row, col), 0x70) << row << "," << col;
      }
    EXPECT_EQ(fresh.Byte(0xC003) & 0x04, 0);
    EXPECT_EQ(fresh.Byte(0x7C12), c.options);
  }
}

// Scroll Lock on: key code, scan code and "0" + selection into cells
// (0,0), (0,1), (0,2) with their attributes left; F9 prints the build line.
TEST_F(Countdown, ScrollLockDiagnostics) {
  struct Case {
    const char* what;
    Key key;
    int selected_after;
    bool build_line;
  };
  const Key a{0x61, 0x1E, 0x10};
  const Key two{'2', 0x03, 0x10};
  const Key f9{0x00, 0x43, 0x10};
  const Key f10{0x00, 0x44, 0x10};
  const Key f3{0x00, 0x3D, 0x10};
  const Case cases[] = {
      {"letter", a, 1, false},
      {"2 still selects", two, 1, false},
      {"F9", f9, 1, true},
      {"F10", f10, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    Table t = DefaultTable();
    t[1].status = 0x80;  // selection 1 before the key
    ComposeBootTrack(fresh.hard_disk, t);
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    fresh.PushKey(keys::kEsc);  // stop the countdown first
    ASSERT_EQ(fresh.Run(), Stop::kIdle);
    const auto before = fresh.Screen();
    fresh.PushKey(c.key);
    ASSERT_EQ(fresh.Run(), Stop::kIdle);
    EXPECT_EQ(fresh.Char(0, 0), c.key.ascii);
    EXPECT_EQ(fresh.Char(0, 1), c.key.scan);
    EXPECT_EQ(fresh.Char(0, 2), '1') << "selection before the key";
    for (int col = 0; col < 3; ++col) EXPECT_EQ(fresh.Attr(0, col), 0x1F);
    EXPECT_EQ(fresh.Byte(0xC004), c.selected_after);
    auto after = fresh.Screen();
    for (int i = 0; i < 6; i += 2) after[i] = before[i];
    if (c.build_line) {
      const std::string line = "T1=01.09.00, T2=02.12.01";
      for (std::size_t i = 0; i < line.size(); ++i) {
        EXPECT_EQ(fresh.Char(24, static_cast<int>(i)), static_cast<std::uint8_t>(line[i]));
        EXPECT_EQ(fresh.Attr(24, static_cast<int>(i)), 0x70);
      }
      EXPECT_EQ(fresh.Char(24, static_cast<int>(line.size())), 0xB0) << "nothing after the line";
      for (std::size_t i = 0; i < 2 * line.size(); ++i) after[3840 + i] = before[3840 + i];
    }
    EXPECT_EQ(after, before) << "nothing else on the screen changed\n" << fresh.Dump();
  }
  // F3 with Scroll Lock still selects and starts entry 3
  EmbeddedPc fresh;
  ComposeBootTrack(fresh.hard_disk, DefaultTable());
  ASSERT_EQ(fresh.Boot(), Stop::kIdle);
  fresh.PushKey(f3);
  ASSERT_EQ(fresh.Run(), Stop::kHandOver);
  EXPECT_EQ(fresh.Reg(UC_X86_REG_SI), 0x07DEu);
}

TEST_F(Countdown, NoDiagnosticsWithoutScrollLock) {
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  ASSERT_EQ(Press(Key{0x61, 0x1E, 0x00}), Stop::kIdle);
  ASSERT_EQ(Press(Key{0x00, 0x43, 0x00}), Stop::kIdle);
  EXPECT_EQ(pc.Char(0, 0), 0xB0);
  EXPECT_EQ(pc.Char(0, 1), 0xB0);
  EXPECT_EQ(pc.Char(0, 2), 0xB0);
  EXPECT_EQ(pc.Char(24, 0), 0xB0) << "F9 alone prints nothing";
}

// Every key read in the menu clicks when bit 1 is set.
TEST_F(Countdown, KeyClicks) {
  for (std::uint8_t options : {0x02, 0x00}) {
    EmbeddedPc fresh;
    Config cfg;
    cfg.options = options;
    ComposeBootTrack(fresh.hard_disk, DefaultTable(), cfg);
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    const int before = fresh.trace.clicks;
    fresh.PushKeys({keys::Char('2'), keys::Char('x'), keys::kDown});
    ASSERT_EQ(fresh.Run(), Stop::kIdle);
    EXPECT_EQ(fresh.trace.clicks - before, options ? 3 : 0) << "options " << int(options);
  }
}

}  // namespace
}  // namespace varno::boottest

namespace varno::boottest {
namespace {

// The same boot with the timer interrupt arriving at every tick, as on a
// real PC: nothing in the image may depend on running without interrupts.
TEST(CountdownWithTimer, InterruptsEveryTick) {
  EmbeddedPc pc;
  pc.timer.interrupt = true;
  Table t = DefaultTable();
  t[1].status = 0x80;
  Config cfg;
  cfg.options = 0x16;  // effects as well
  ComposeBootTrack(pc.hard_disk, t, cfg);
  pc.limits.idle_polls = 1000;
  int polls = 0;
  pc.hooks.on_idle_poll = [&polls](EmbeddedPc&) { ++polls; };
  ASSERT_EQ(pc.Boot(), Stop::kHandOver);
  EXPECT_EQ(polls, 162);
  EXPECT_EQ(pc.Reg(UC_X86_REG_SI), 0x07CEu);
  EXPECT_EQ(MarkerAt(pc, 0x7C00), "PBS2");
  EXPECT_EQ(pc.trace.clicks, 9);
}

}  // namespace
}  // namespace varno::boottest
