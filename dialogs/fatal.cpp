#include "dialogs/fatal.h"

#include <algorithm>
#include <array>

#include "base/markup.h"
#include "base/program_end.h"
#include "platform/tones.h"
#include "bootmgr/layout.h"
#include "dialogs/services.h"
#include "platform/disk_service.h"
#include "ui/forms.h"

namespace varno {

std::string FatalBoxText(const std::string& message) {
  return ExpandMarkup(message) + LineBreak + LineBreak + "Das Programm wird daher abgebrochen.";
}

void FatalError(ui::Ui& ui, Machine& machine, const std::string& message) {
  ErrorTone(machine);
  ui.ShowMessage(FatalBoxText(message), ui::kOkOnly + ui::kCritical, ui::kProgramTitle);
  EndProgram(1);
}

void DiskReadFailed(ui::Ui& ui, Machine& machine) {
  FatalError(ui, machine, kDiskReadFailedMessage);
}

void DiskWriteFailed(ui::Ui& ui, Machine& machine) {
  FatalError(ui, machine, kDiskWriteFailedMessage);
}

void ReadSector1(Services& services, std::uint8_t* sector) {
  if (services.disk.ReadSectors(kHardDisk, 0, 0, bootmgr::kSectorBootMbr, 1, sector) != 0)
    DiskReadFailed(services.ui, services.machine);
}

const std::string kDiskChangedMessage =
    "Die Festplatte wurde inzwischen von einem anderen Programm\\nverändert. VARNO hat "
    "daher nichts geschrieben und liest\\ndie Platte jetzt neu ein.";

bool Sector1AsPlanned(Services& services, const std::uint8_t* planned) {
  std::array<std::uint8_t, kSectorSize> now{};
  ReadSector1(services, now.data());
  if (std::equal(now.begin(), now.end(), planned)) return true;
  WarningBeep(services.machine);
  services.ui.ShowMessage(ExpandMarkup(kDiskChangedMessage), ui::kOkOnly + ui::kCritical,
                          ui::kProgramTitle);
  if (services.diskChanged) services.diskChanged();
  return false;
}

bool WriteSector1(Services& services, const std::uint8_t* planned, const std::uint8_t* sector) {
  if (!Sector1AsPlanned(services, planned)) return false;
  if (services.disk.WriteSectors(kHardDisk, 0, 0, bootmgr::kSectorBootMbr, 1, sector) != 0)
    DiskWriteFailed(services.ui, services.machine);
  return true;
}

}  // namespace varno
