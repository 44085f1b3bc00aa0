// The selector plug on the parallel port, the graphic effects and the
// start pause.
#include <gtest/gtest.h>

#include <algorithm>

#include "boot_fixture.h"

namespace varno::boottest {
namespace {

using Plug = BootTest;
using Effects = BootTest;
using StartPause = BootTest;

// A plug whose status bit 3 follows data bit 0 selects entry n - 1 from
// status bits 4..7 (bits 4..6 inverted; the highest set bit wins).
TEST_F(Plug, SelectsAnEntry) {
  struct Case { std::uint8_t lines; int entry; };
  const Case cases[] = {{0x8, 3}, {0xF, 3}, {0x0, 2}, {0x3, 2}, {0x4, 1},
                        {0x5, 1}, {0x6, 0}, {0xE, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status lines " << std::hex << int(c.lines));
    EmbeddedPc fresh;
    fresh.plug.attached = true;
    fresh.plug.lines = c.lines;
    Table t = DefaultTable();
    t[1].type = 0x00;  // no empty-entry check for the plug
    Config cfg;
    cfg.mode = c.lines & 1;  // and no login in multi-user mode
    ComposeBootTrack(fresh.hard_disk, t, cfg);
    ASSERT_EQ(fresh.Boot(), Stop::kHandOver);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_SI), 0x07BEu + 16 * c.entry);
    EXPECT_EQ(fresh.Byte(0xC005), 0x9E);
    // no menu: no key read, no screen block
    for (const DiskCall& d : fresh.trace.disk_calls) EXPECT_NE(d.cx, 0x0003) << "screen block read";
    EXPECT_EQ(fresh.trace.teletype.find("Loading"), 2u);
    // 255 values FFh down to 01h on the data lines
    std::vector<std::uint8_t> out;
    for (const IoAccess& a : fresh.trace.io)
      if (a.out && a.port == 0x378) out.push_back(a.value);
    ASSERT_EQ(out.size(), 255u);
    for (int v = 0; v < 255; ++v) EXPECT_EQ(out[v], 0xFF - v);
    // rights 9Eh have no administrator bit: the other primaries are hidden
    const std::vector<std::uint8_t> s1(fresh.hard_disk.bytes.begin(),
                                       fresh.hard_disk.bytes.begin() + 512);
    const std::uint8_t types[4] = {0x06, 0x00, 0x0B, 0x83};
    for (int i = 0; i < 4; ++i) {
      const bool hideable = types[i] == 0x06 || types[i] == 0x0B;
      EXPECT_EQ(s1[0x1C2 + 16 * i], hideable && i != c.entry ? (types[i] | 0x10) : types[i]) << i;
      EXPECT_EQ(s1[0x1BE + 16 * i], i == c.entry ? 0x80 : 0x00) << i;
    }
  }
}

TEST_F(Plug, NoPlugMeansTheMenu) {
  struct Case { const char* what; std::uint16_t bda_port; bool attached; std::uint16_t plug_base; std::uint8_t lines; };
  const Case cases[] = {
      {"plug selects nothing", 0x378, true, 0x378, 0x7},
      {"port without plug", 0x378, false, 0x378, 0x0},
      {"plug on another port", 0x378, true, 0x278, 0x8},
      {"no port in the BIOS data", 0x000, true, 0x000, 0x8},
      {"second port", 0x278, true, 0x278, 0x7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    fresh.SetWord(0x408, c.bda_port);
    fresh.plug.attached = c.attached;
    fresh.plug.base = c.plug_base;
    fresh.plug.lines = c.lines;
    ComposeBootTrack(fresh.hard_disk, DefaultTable());
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    EXPECT_EQ(fresh.Text(7, 28, 5), "Erste");
    if (c.bda_port == 0) {
      for (const IoAccess& a : fresh.trace.io) EXPECT_GT(a.port, 1) << "no I/O at port " << a.port;
    }
  }
}

TEST_F(Effects, SplashFadeAndVga) {
  config.options = 0x14;
  std::vector<std::uint8_t> splash;
  std::uint64_t ticks_at_first_colour = 0, ticks_at_font = 0;
  pc.hooks.on_service = [&](EmbeddedPc& p, std::uint8_t v) {
    if (v != 0x10) return;
    const std::uint32_t ax = p.Reg(UC_X86_REG_AX);
    if (ax == 0x1010 && splash.empty()) {
      splash = p.Screen();
      ticks_at_first_colour = p.trace.ticks_elapsed;
    }
    if (ax == 0x1104 && !ticks_at_font) ticks_at_font = p.trace.ticks_elapsed;
  };
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  EXPECT_TRUE(pc.trace.unknown_calls.empty()) << pc.trace.unknown_calls.front();
  ASSERT_EQ(splash.size(), 4000u);
  // splash line: 32 characters in 04h at row 12 from column 24, screen cleared around it
  const std::string head = Cp437("·-=≡ VARNO 6.3"), tail = Cp437("≡=-·");
  for (int i = 0; i < 32; ++i) EXPECT_EQ(splash[160 * 12 + 2 * (24 + i) + 1], 0x04) << i;
  for (int i = 0; i < 14; ++i)
    EXPECT_EQ(splash[160 * 12 + 2 * (24 + i)], static_cast<std::uint8_t>(head[i])) << i;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(splash[160 * 12 + 2 * (52 + i)], static_cast<std::uint8_t>(tail[i])) << i;
  EXPECT_EQ(splash[0], ' ');
  EXPECT_EQ(splash[1], 0x07);
  // the fade of colour register 4, then its old value; colour register 1
  std::vector<ColourWrite> reg4;
  std::vector<ColourWrite> reg1;
  for (const ColourWrite& w : pc.trace.colour_writes) (w.reg == 4 ? reg4 : reg1).push_back(w);
  ASSERT_EQ(reg4.size(), 31u);
  for (int k = 0; k < 30; ++k) {
    EXPECT_EQ(reg4[k].red, 63 - 2 * k) << k;
    EXPECT_EQ(reg4[k].green, std::max(10 - k, 0)) << k;
    EXPECT_EQ(reg4[k].blue, std::max(10 - k, 0)) << k;
  }
  EXPECT_EQ(reg4[30].red, 42);
  EXPECT_EQ(reg4[30].green, 0);
  EXPECT_EQ(reg4[30].blue, 0);
  ASSERT_EQ(reg1.size(), 1u);
  EXPECT_EQ(reg1[0].reg, 1);
  EXPECT_EQ(reg1[0].red, 8);
  EXPECT_EQ(reg1[0].green, 1);
  EXPECT_EQ(reg1[0].blue, 16);
  EXPECT_EQ(pc.video.palette[4][0], 42);
  // 8-dot cells: misc output bits 2, 3 clear; sequencer 1 bit 0 set within a reset
  EXPECT_EQ(pc.video.misc_output & 0x0C, 0);
  EXPECT_EQ(pc.video.misc_output | 0x0C, 0x67 | 0x0C) << "other bits kept";
  EXPECT_EQ(pc.video.seq[1] & 0x01, 0x01);
  std::vector<IoAccess> seq;
  for (const IoAccess& a : pc.trace.io)
    if (a.out && (a.port == 0x3C4 || a.port == 0x3C5)) seq.push_back(a);
  std::string order;
  for (std::size_t k = 0; k + 1 < seq.size(); ++k)
    if (seq[k].port == 0x3C4 && seq[k + 1].port == 0x3C5) {
      char item[16];
      std::snprintf(item, sizeof item, "%d=%02X%s ", seq[k].value, seq[k + 1].value,
                    seq[k + 1].interrupts_enabled ? "" : "!");
      order += item;
    }
  EXPECT_NE(order.find("0=01! 1="), std::string::npos) << order;
  EXPECT_NE(order.find("! 0=03!"), std::string::npos) << order;
  EXPECT_EQ(pc.video.attr_regs[0x13], 0) << "horizontal panning 0";
  EXPECT_EQ(pc.video.font_select, 0);
  EXPECT_EQ(pc.trace.rom_font_loads, 1);
  bool select = false, rom = false;
  for (const VideoCall& c : pc.trace.video_calls) {
    select |= c.ax == 0x1103 && (c.bx & 0xFF) == 0;
    rom |= c.ax == 0x1104 && (c.bx & 0xFF) == 0;
  }
  EXPECT_TRUE(select);
  EXPECT_TRUE(rom);
  EXPECT_GE(ticks_at_font - ticks_at_first_colour, 30u + 18u) << "fade steps and 18 ticks";
  // and then the menu as without effects
  EXPECT_EQ(pc.Text(7, 28, 5), "Erste");
}

// The background glyph: loaded as character B0h every tick, drifting one
// dot left and one row down per frame.
TEST_F(Effects, BackgroundGlyphDrifts) {
  config.options = 0x10;  // no countdown, so only the animation runs
  pc.limits.idle_polls = 3;
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  std::vector<std::vector<std::uint8_t>> frames;
  for (const GlyphLoad& g : pc.trace.glyph_loads) {
    EXPECT_EQ(g.first, 0xB0);
    EXPECT_EQ(g.count, 1);
    EXPECT_EQ(g.height, 16);
    EXPECT_EQ(g.block, 0);
    frames.push_back(g.bits);
  }
  ASSERT_GE(frames.size(), 4u);
  std::vector<std::uint8_t> want(16, 0);
  want[0] = 0x01;
  want[8] = 0x10;
  for (std::size_t f = 0; f < 4; ++f) {
    EXPECT_EQ(frames[f], want) << "frame " << f;
    std::vector<std::uint8_t> next(16);
    for (int r = 0; r < 16; ++r) {
      const std::uint8_t rotated = static_cast<std::uint8_t>(want[r] << 1 | want[r] >> 7);
      next[(r + 1) % 16] = rotated;
    }
    want = next;
  }
}

TEST_F(Effects, UndoneByTheStart) {
  config.options = 0x14;
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  const int sets = pc.trace.mode_sets;
  ASSERT_EQ(Press(keys::F(1)), Stop::kHandOver);
  EXPECT_EQ(pc.trace.mode_sets, sets + 1);
  bool mode3 = false;
  for (const VideoCall& c : pc.trace.video_calls) mode3 |= c.ax == 0x0003;
  EXPECT_TRUE(mode3) << "the current mode (3) set again";
  EXPECT_EQ(pc.video.misc_output, 0x67);
  EXPECT_EQ(pc.video.seq[1] & 1, 0);
}

TEST_F(Effects, Beep) {
  struct Case { std::uint8_t options; int bells; };
  for (const Case& c : {Case{0x01, 1}, Case{0x11, 1}, Case{0x10, 0}, Case{0x04, 0}}) {
    EmbeddedPc fresh;
    Config cfg;
    cfg.options = c.options;
    ComposeBootTrack(fresh.hard_disk, DefaultTable(), cfg);
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    EXPECT_EQ(fresh.trace.bells, c.bells) << "options " << int(c.options);
    EXPECT_EQ(fresh.trace.teletype, c.bells ? "\a" : "");
  }
}

// 54 ticks before the screen is touched, also across midnight.
TEST_F(StartPause, FiftyFourTicks) {
  struct Case { const char* what; std::uint32_t start; };
  const Case cases[] = {{"morning", 1000},
                        {"before midnight", 0x1800B0 - 20},
                        {"last tick of the day", 0x1800B0 - 1},
                        {"low word wraps", 0x0000FFF0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint64_t elapsed[2];
    for (int pause = 0; pause < 2; ++pause) {
      EmbeddedPc fresh;
      fresh.SetTicks(c.start);
      Config cfg;
      cfg.options = pause ? 0x0C : 0x04;
      ComposeBootTrack(fresh.hard_disk, DefaultTable(), cfg);
      bool untouched = true;
      fresh.hooks.on_tick = [&untouched](EmbeddedPc& p) {
        if (p.trace.ticks_elapsed < 54 && (p.Text(0, 0, 4) != "Fake" || !p.trace.video_calls.empty()))
          untouched = false;
      };
      ASSERT_EQ(fresh.Boot(), Stop::kIdle);
      elapsed[pause] = fresh.trace.ticks_elapsed;
      if (pause) {
        EXPECT_TRUE(untouched) << "the screen changed during the pause";
        if (c.start > 0x180000) {
          EXPECT_EQ(fresh.Byte(0x470), 1) << "midnight passed";
        }
      }
    }
    // 54 changes of the count; the phase of the timer may add or take one
    EXPECT_GE(elapsed[1] - elapsed[0], 53u);
    EXPECT_LE(elapsed[1] - elapsed[0], 55u);
  }
}

}  // namespace
}  // namespace varno::boottest
