// The embedded PC's video: the BIOS video service (INT 10h) on the text
// screen, and the VGA registers behind ports 3C0h-3DAh (attribute
// controller, sequencer, DAC, miscellaneous output, the retrace bit).
#pragma once

#include <cstdint>
#include <vector>

namespace varno::pcemu {

struct VideoCall {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

struct ColourWrite {
  std::uint8_t reg = 0, red = 0, green = 0, blue = 0;
};

struct GlyphLoad {
  std::uint8_t first = 0;
  std::uint16_t count = 0;
  std::uint8_t block = 0;
  std::uint8_t height = 0;
  std::vector<std::uint8_t> bits;
};

struct Video {
  bool mono_adapter = false;         // INT 10h/00h cannot leave mode 7
  // the VGA registers
  std::uint8_t misc_output = 0x67;
  std::uint8_t seq_index = 0;
  std::uint8_t seq[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
  std::uint8_t attr_regs[0x15] = {};
  std::uint8_t palette[256][3] = {};
  std::uint8_t font_select = 0;      // INT 10h/1103h BL
  // the ports' own state: the attribute controller's index and flip-flop,
  // the DAC's read and write index and the colour component due next
  std::uint8_t attr_index = 0;
  bool attr_flip = false;
  std::uint8_t dac_write_index = 0, dac_read_index = 0;
  int dac_component = 0;
  bool retrace = false;

  // What a mode set loads: the sequencer, the EGA palette in the DAC and
  // the attribute registers, the ROM font.
  void LoadModeDefaults();
};

}  // namespace varno::pcemu
