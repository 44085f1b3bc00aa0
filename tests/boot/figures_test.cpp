// Figures, printed, never asserted against a budget of time: the size of
// each image and the instructions from 7C00h to the first complete menu
// (auto-select on, effects off, no start pause: no tick wait on the way).
#include <gtest/gtest.h>

#include <cstdio>

#include "boot_disk.h"
#include "bootmgr/images.h"
#include "bootmgr_symbols.h"
#include "fake_pc.h"

namespace varno::boottest {
namespace {

std::uint64_t InstructionsToMenu(std::uint8_t options) {
  FakePc pc;
  Config cfg;
  cfg.options = options;
  ComposeBootTrack(pc.hard_disk, DefaultTable(), cfg);
  // the menu loop is entered once the whole menu is drawn and highlighted
  pc.StopAt(bootmgr::symbols::kMain_menu_loop);
  if (pc.Boot() != Stop::kAddress) return 0;
  if (pc.Text(3, 31, 5) != "VARNO" || pc.Text(7, 28, 5) != "Erste") return 0;
  return pc.instructions;
}

TEST(Figures, InstructionsFromBootToMenu) {
  const std::uint64_t plain = InstructionsToMenu(0x04);
  ASSERT_GT(plain, 0u) << "the menu did not come up";
  std::printf("[figure] instructions from 7C00h to the first complete menu, effects off: %llu\n",
              static_cast<unsigned long long>(plain));
  std::printf("[figure] MBR template %zu/410 bytes, screen block %zu/3646 bytes, main image "
              "%zu/3584 bytes (%zu free)\n",
              bootmgr::MbrTemplateImage().size(), bootmgr::ScreenBlockImage().size(),
              bootmgr::MainImage().size(), 3584 - bootmgr::MainImage().size());
  RecordProperty("instructions_to_menu", static_cast<int>(plain));
}

}  // namespace
}  // namespace varno::boottest
