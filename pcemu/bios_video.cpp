#include "pcemu/embedded_pc.h"

#include <cstdio>
#include <cstring>

namespace varno::pcemu {
namespace {

// The 16 colours of the EGA palette as the DAC holds them after a mode set.
constexpr std::uint8_t kDefaultDac[16][3] = {
    {0, 0, 0},   {0, 0, 42},  {0, 42, 0},  {0, 42, 42},  {42, 0, 0},  {42, 0, 42},
    {42, 21, 0}, {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

}  // namespace

void Video::LoadModeDefaults() {
  misc_output = 0x67;
  const std::uint8_t seq_default[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
  std::memcpy(seq, seq_default, sizeof seq);
  for (int i = 0; i < 16; ++i) {
    std::memcpy(palette[i], kDefaultDac[i], 3);
    attr_regs[i] = static_cast<std::uint8_t>(i);
  }
  attr_regs[0x13] = 0x08;
  font_select = 0;
}

// ---------------------------------------------------------------- text screen

std::uint32_t EmbeddedPc::ScreenBase() const { return Byte(0x449) == 7 ? 0xB0000 : 0xB8000; }

std::uint8_t EmbeddedPc::Char(int row, int col) const {
  return Byte(ScreenBase() + 160 * row + 2 * col);
}

std::uint8_t EmbeddedPc::Attr(int row, int col) const {
  return Byte(ScreenBase() + 160 * row + 2 * col + 1);
}

std::string EmbeddedPc::Text(int row, int col, int n) const {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(Char(row, col + i)));
  return s;
}

std::vector<std::uint8_t> EmbeddedPc::Screen() const { return Bytes(ScreenBase(), 4000); }

std::string EmbeddedPc::Dump() const {
  std::string s;
  for (int r = 0; r < 25; ++r) {
    char head[8];
    std::snprintf(head, sizeof head, "%2d|", r);
    s += head;
    for (int c = 0; c < 80; ++c) {
      const std::uint8_t ch = Char(r, c);
      s.push_back(ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ch == 0 ? ' ' : '#');
    }
    s += "|\n";
  }
  return s;
}

// INT 10h ------------------------------------------------------------------

EmbeddedPc::Service EmbeddedPc::Handle10() {
  trace.video_calls.push_back(
      {R(UC_X86_REG_AX), R(UC_X86_REG_BX), R(UC_X86_REG_CX), R(UC_X86_REG_DX)});
  switch (AH()) {
    case 0x00: Handle1000(); break;
    case 0x01: Handle1001(); break;
    case 0x02: Handle1002(); break;
    case 0x03: Handle1003(); break;
    case 0x08: Handle1008(); break;
    case 0x09: Handle1009(); break;
    case 0x0E: Handle100E(); break;
    case 0x0F: Handle100F(); break;
    case 0x10: Handle1010(); break;
    case 0x11: Handle1011(); break;
    case 0x12: Handle1012(); break;
    case 0x1A: Handle101A(); break;
    default: UnknownCall(0x10);
  }
  return Service::kDone;
}

void EmbeddedPc::SetMode(std::uint8_t mode, bool clear) {
  if (video.mono_adapter) mode = 7;
  ++trace.mode_sets;
  SetByte(0x449, mode);
  SetWord(0x44A, (mode == 0 || mode == 1) ? 40 : 80);
  SetWord(0x450, 0);
  SetByte(0x460, 0x07);
  SetByte(0x461, 0x06);
  if (clear) {
    std::vector<std::uint8_t> blank(0x8000);
    for (std::size_t i = 0; i < blank.size(); i += 2) {
      blank[i] = 0x20;
      blank[i + 1] = 0x07;
    }
    Write(ScreenBase(), blank);
  }
  // a mode set reloads the font, the palette and the cell width
  video.LoadModeDefaults();
}

void EmbeddedPc::Handle1000() { SetMode(AL() & 0x7F, !(AL() & 0x80)); }

void EmbeddedPc::Handle1001() {
  const std::uint16_t cx = R(UC_X86_REG_CX);
  SetByte(0x460, cx & 0xFF);
  SetByte(0x461, cx >> 8);
}

void EmbeddedPc::Handle1002() {
  const std::uint16_t dx = R(UC_X86_REG_DX);
  SetByte(0x450, dx & 0xFF);
  SetByte(0x451, dx >> 8);
}

void EmbeddedPc::Handle1003() {
  SetReg(UC_X86_REG_DX, Byte(0x451) << 8 | Byte(0x450));
  SetReg(UC_X86_REG_CX, Byte(0x461) << 8 | Byte(0x460));
}

void EmbeddedPc::Handle1008() {
  const int row = Byte(0x451), col = Byte(0x450);
  SetReg(UC_X86_REG_AX, Attr(row, col) << 8 | Char(row, col));
}

void EmbeddedPc::Handle1009() {
  const int row = Byte(0x451), col = Byte(0x450);
  const std::uint8_t attr = R(UC_X86_REG_BX) & 0xFF;
  const std::uint32_t at = ScreenBase() + 160 * row + 2 * col;
  for (std::uint32_t i = 0; i < R(UC_X86_REG_CX) && at + 2 * i < ScreenBase() + 4000; ++i) {
    SetByte(at + 2 * i, AL());
    SetByte(at + 2 * i + 1, attr);
  }
}

void EmbeddedPc::Teletype(std::uint8_t ch) {
  trace.teletype.push_back(static_cast<char>(ch));
  int row = Byte(0x451), col = Byte(0x450);
  const int cols = Word(0x44A);
  switch (ch) {
    case 0x07: ++trace.bells; return;
    case 0x08: if (col > 0) --col; break;
    case 0x0A: ++row; break;
    case 0x0D: col = 0; break;
    default:
      SetByte(ScreenBase() + 2 * (row * cols + col), ch);
      if (++col >= cols) {
        col = 0;
        ++row;
      }
  }
  if (row >= 25) {
    std::vector<std::uint8_t> page = Bytes(ScreenBase() + 2 * cols, 2 * cols * 24);
    for (int i = 0; i < cols; ++i) {
      page.push_back(0x20);
      page.push_back(0x07);
    }
    Write(ScreenBase(), page);
    row = 24;
  }
  SetByte(0x450, static_cast<std::uint8_t>(col));
  SetByte(0x451, static_cast<std::uint8_t>(row));
}

void EmbeddedPc::Handle100E() { Teletype(AL()); }

void EmbeddedPc::Handle100F() {
  SetReg(UC_X86_REG_AX, Word(0x44A) << 8 | Byte(0x449));
  SetReg(UC_X86_REG_BX, R(UC_X86_REG_BX) & 0x00FF);
}

void EmbeddedPc::Handle1010() {
  const std::uint16_t bx = R(UC_X86_REG_BX), cx = R(UC_X86_REG_CX), dx = R(UC_X86_REG_DX);
  switch (AL()) {
    case 0x00:  // one attribute register
      if ((bx & 0xFF) < 0x15) video.attr_regs[bx & 0xFF] = bx >> 8;
      break;
    case 0x10: {  // write one DAC register
      auto* p = video.palette[bx & 0xFF];
      p[0] = (dx >> 8) & 0x3F;
      p[1] = (cx >> 8) & 0x3F;
      p[2] = cx & 0x3F;
      trace.colour_writes.push_back({static_cast<std::uint8_t>(bx & 0xFF), p[0], p[1], p[2]});
      break;
    }
    case 0x15: {  // read one DAC register
      const auto* p = video.palette[bx & 0xFF];
      SetReg(UC_X86_REG_DX, (dx & 0x00FF) | p[0] << 8);
      SetReg(UC_X86_REG_CX, p[1] << 8 | p[2]);
      break;
    }
    default: UnknownCall(0x10);
  }
}

void EmbeddedPc::Handle1011() {
  const std::uint16_t bx = R(UC_X86_REG_BX);
  switch (AL()) {
    case 0x00:
    case 0x10: {  // load user glyphs from ES:BP
      GlyphLoad g;
      g.first = R(UC_X86_REG_DX) & 0xFF;
      g.count = R(UC_X86_REG_CX);
      g.block = bx & 0xFF;
      g.height = bx >> 8;
      g.bits = Bytes(R(UC_X86_REG_ES) * 16 + R(UC_X86_REG_BP), std::size_t{g.count} * g.height);
      trace.glyph_loads.push_back(std::move(g));
      break;
    }
    case 0x03: video.font_select = bx & 0xFF; break;
    case 0x04:
    case 0x14: ++trace.rom_font_loads; break;
    default: UnknownCall(0x10);
  }
}

void EmbeddedPc::Handle1012() {
  if ((R(UC_X86_REG_BX) & 0xFF) == 0x10) {
    SetReg(UC_X86_REG_BX, 0x0003);
    SetReg(UC_X86_REG_CX, 0x0009);
  }
}

void EmbeddedPc::Handle101A() {
  if (AL() == 0x00) {
    SetAL(0x1A);
    SetReg(UC_X86_REG_BX, video.mono_adapter ? 0x0007 : 0x0008);
  }
}

// ---------------------------------------------------------------- VGA ports

std::uint8_t EmbeddedPc::VgaIn(std::uint16_t port) {
  Video& v = video;
  switch (port) {
    case 0x3CC: return v.misc_output;
    case 0x3C4: return v.seq_index;
    case 0x3C5: return v.seq_index < 5 ? v.seq[v.seq_index] : 0;
    case 0x3C1: return v.attr_index < 0x15 ? v.attr_regs[v.attr_index] : 0;
    case 0x3DA:
      v.attr_flip = false;
      v.retrace = !v.retrace;
      return v.retrace ? 0x09 : 0x00;
    case 0x3C9: {
      const std::uint8_t c = v.palette[v.dac_read_index][v.dac_component];
      if (++v.dac_component == 3) {
        v.dac_component = 0;
        ++v.dac_read_index;
      }
      return c;
    }
    default: return 0xFF;
  }
}

void EmbeddedPc::VgaOut(std::uint16_t port, std::uint8_t value) {
  Video& v = video;
  switch (port) {
    case 0x3C2: v.misc_output = value; break;
    case 0x3C4: v.seq_index = value; break;
    case 0x3C5:
      if (v.seq_index < 5) v.seq[v.seq_index] = value;
      break;
    case 0x3C0:
      if (!v.attr_flip) {
        v.attr_index = value & 0x1F;
      } else if (v.attr_index < 0x15) {
        v.attr_regs[v.attr_index] = value;
      }
      v.attr_flip = !v.attr_flip;
      break;
    case 0x3C7:
      v.dac_read_index = value;
      v.dac_component = 0;
      break;
    case 0x3C8:
      v.dac_write_index = value;
      v.dac_component = 0;
      break;
    case 0x3C9:
      v.palette[v.dac_write_index][v.dac_component] = value & 0x3F;
      if (++v.dac_component == 3) {
        const auto* p = v.palette[v.dac_write_index];
        trace.colour_writes.push_back({v.dac_write_index, p[0], p[1], p[2]});
        v.dac_component = 0;
        ++v.dac_write_index;
      }
      break;
    default: break;
  }
}

}  // namespace varno::pcemu
