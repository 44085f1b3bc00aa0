// varno_boot_figures: figures of the boot images, printed for bootmgr/bench.sh
// and never asserted against a budget of time: the instructions from 7C00h
// to the first complete menu (auto-select on, effects off, no start pause:
// no tick wait on the way) and the size of each image. Exits 1 when the
// menu does not come up, so that no figure is printed for a broken image.
#include <cstdint>
#include <cstdio>

#include "boot_disk.h"
#include "bootmgr/images.h"
#include "bootmgr/layout.h"
#include "bootmgr_symbols.h"
#include "pcemu/embedded_pc.h"

namespace varno::boottest {
namespace {

std::uint64_t InstructionsToMenu(std::uint8_t options) {
  EmbeddedPc pc;
  Config cfg;
  cfg.options = options;
  ComposeBootTrack(pc.hard_disk, DefaultTable(), cfg);
  // the menu loop is entered once the whole menu is drawn and highlighted
  pc.StopAt(bootmgr::symbols::kMain_menu_loop);
  if (pc.Boot() != Stop::kAddress) return 0;
  if (pc.Text(3, 31, 5) != "VARNO" || pc.Text(7, 28, 5) != "Erste") return 0;
  return pc.trace.instructions;
}

int Figures() {
  const std::uint64_t plain = InstructionsToMenu(bootmgr::kOptAutoSelect);
  if (plain == 0) {
    std::fprintf(stderr, "varno_boot_figures: the menu did not come up\n");
    return 1;
  }
  std::printf("[figure] instructions from 7C00h to the first complete menu, effects off: %llu\n",
              static_cast<unsigned long long>(plain));
  const std::size_t main = bootmgr::MainImage().size();
  std::printf("[figure] MBR template %zu/%u bytes, screen block %zu/%u bytes, main image "
              "%zu/%u bytes (%zu free)\n",
              bootmgr::MbrTemplateImage().size(), bootmgr::kMbrTemplateSize,
              bootmgr::ScreenBlockImage().size(), bootmgr::kScreenBlockSize, main,
              bootmgr::kMainImageMaxSize, bootmgr::kMainImageMaxSize - main);
  return 0;
}

}  // namespace
}  // namespace varno::boottest

int main() { return varno::boottest::Figures(); }
