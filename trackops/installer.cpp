#include "trackops/installer.h"

#include "base/markup.h"
#include "base/messages.h"
#include "base/program_end.h"
#include "dialogs/fatal.h"
#include "dialogs/notice.h"
#include "dialogs/services.h"
#include "dialogs/track_writer.h"
#include "platform/machine.h"
#include "platform/tones.h"
#include "trackops/backup.h"
#include "trackops/track_plans.h"
#include "ui/forms.h"

namespace varno {

namespace {

const std::string kInstallTitle = "Boot-Manager installieren";

// The box of a track that cannot take the boot manager.
void Refuse(Services& services, int partition) {
  WarningBeep(services.machine);
  services.ui.ShowMessage(
      ExpandMarkup("Der Boot-Manager kann auf dieser Festplatte nicht installiert\\nwerden: Die "
                   "Partition Nr." +
                   NumberText(partition) +
                   " beginnt bereits im Boot-Track\\n(Sektoren 1 bis 17 der ersten Spur). Ihre "
                   "Daten würden bei\\nder Installation überschrieben."),
      ui::kOkOnly + ui::kCritical, kInstallTitle);
}

// Sectors 2-17 hold another loader's code, which the installation
// overwrites: only with a floppy copy of it. True when the user goes on.
bool AcceptForeignSector(Services& services, int d, bool fastInstall) {
  if (fastInstall) {
    services.machine.Report("varno: " +
                            TrFormat("/FASTINST refused: sector %s of the first track holds data "
                                     "(sectors 2-17 often hold another boot loader's code), which "
                                     "the installation would overwrite without a copy; install "
                                     "with the program's button, which backs the track up to the "
                                     "floppy first",
                                     {std::to_string(d)}));
    EndProgram(1);
  }
  WarningBeep(services.machine);
  return services.ui.ShowMessage(
             ExpandMarkup("Achtung: Sektor" + NumberText(d) +
                          " der ersten Spur enthält Daten. In den Sektoren\\n2 bis 17 "
                          "liegt oft der Code eines anderen Boot-Loaders.\\nDie Installation "
                          "überschreibt diese Sektoren. Ohne die\\nSicherheitskopie auf der "
                          "Diskette wären sie verloren, und\\nnach einer späteren Entfernung "
                          "des Boot-Managers könnte\\ndie Platte nicht mehr starten.\\n\\n"
                          "Die Installation wird daher nur nach einer erfolgreichen\\n"
                          "Sicherung des Boot-Tracks auf Diskette fortgesetzt."),
             ui::kOkCancel + ui::kCritical, kInstallTitle) == ui::kResultOk;
}

}  // namespace

void InstallBootManager(Services& services, const DiskPicture& picture, bool fastInstall,
                        const std::function<void()>& refreshView) {
  using Refusal = InstallPlan::Refusal;
  const InstallPlan plan = PlanInstall(picture);
  if (plan.refusal == Refusal::TooFewSectors)
    FatalError(services.ui, services.machine,
               "Die erste Festplatte weist nur" + NumberText(picture.SectorsPerTrack) +
                   " Sektoren pro Spur auf. Das Programm benötigt zur Installation aber "
                   "zumindest 17 Sektoren pro Spur.");
  // The window's picture may be older than the click: a disk changed since
  // is told so before anything is asked. "/FASTINST" plans on the picture
  // it has just read, and WriteTrack compares before it writes.
  if (!fastInstall && !Sector1AsPlanned(services, picture.SectorOnDisk.data())) return;
  if (plan.refusal == Refusal::PartitionInTrack) {
    Refuse(services, plan.partition);
    // "/FASTINST" must not report this as a success.
    if (fastInstall) EndProgram(1);
    return;
  }
  if (plan.refusal == Refusal::TrackUnread) DiskReadFailed(services.ui, services.machine);
  if (plan.foreignSector != 0 && !AcceptForeignSector(services, plan.foreignSector, fastInstall))
    return;

  if (!fastInstall && !BackupBootTrack(services, picture)) return;

  OpenNotice(services.ui, kInstallTitle, "Schreibe den Boot-Manager jetzt auf die Festplatte");
  // A disk that another program changed meanwhile (during the backup, say)
  // is not written at all.
  if (!WriteTrack(services, plan.track)) {
    CloseNotice(services.ui);
    if (fastInstall) EndProgram(1);
    return;
  }

  refreshView();
  CloseNotice(services.ui);
  if (!fastInstall)
    services.ui.ShowMessage("Installation ist vollständig.", ui::kOkOnly, kInstallTitle);
}

}  // namespace varno
