/*
 * Reads sector 1 and tells whether it holds the boot manager, judged by its signature alone or by
 * version and loader code, and shows the box for an installed version that this program cannot
 * configure.
 */
#include "dialogs/version.h"

#include <array>
#include <cstdint>

#include "bootmgr/images.h"
#include "bootmgr/sector_view.h"
#include "platform/disk_service.h"
#include "platform/machine.h"
#include "base/markup.h"
#include "ui/forms.h"
#include "dialogs/services.h"
#include "dialogs/track_writer.h"
#include "platform/tones.h"
#include "base/program_end.h"

namespace varno {

bool ZuriInstalled(DiskService& disk, ui::Ui& ui, Machine& machine, int mode) {
  std::array<std::uint8_t, kSectorSize> sector{};
  Services services{ui, machine, disk};
  ReadSector1(services, sector.data());
  const bootmgr::ConstSectorView view(sector.data());
  if (mode == kAnyVersion) return view.HasManagerSignature();
  // Both tests have to pass: a sector with this version's mark but other loader code counts as not
  // installed.
  if (mode == kThisVersion)
    return view.HasThisVersion() && bootmgr::CarriesOurLoader(sector.data());
  ui.ShowMessage("Mode" + NumberText(mode) + " unsupported", ui::kOkOnly, "ZuriInstalled()");
  // EndProgram does not come back, so an unsupported mode gives the caller no answer.
  EndProgram(1);
}

void ShowVersionConflict(ui::Ui& ui, Machine& machine) {
  WarningBeep(machine);
  ui.ShowMessage(
      ExpandMarkup("Versionskonflikt:\\n\\nAuf der Platte ist eine inkompatible Version des "
                   "Boot-Manager installiert,\\n"
                   "die mit dieser Version von VARNO nicht konfiguriert werden kann.\\n\\nSie "
                   "können aber jetzt ein Upgrade vornehmen, indem Sie den alten\\nBoot-Manager "
                   "deinstallieren und durch die aktuelle Version ersetzen."),
      ui::kOkOnly, ui::kProgramTitle);
}

}  // namespace varno
