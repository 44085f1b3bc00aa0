/*
 * Takes the boot manager off the disk by one of two routes, both planned on the picture the caller
 * passes in. The user is first offered the floppy copy; a "No", or a floppy restore that wrote
 * nothing, leads on to the original-MBR copy in sector 2. Both routes end in a comparison with the
 * picture's sector 1, so a disk changed meanwhile stops the removal without a success box.
 */
#include "trackops/removal.h"

#include "base/markup.h"
#include "dialogs/fatal.h"
#include "dialogs/services.h"
#include "dialogs/track_writer.h"
#include "trackops/backup.h"
#include "trackops/track_plans.h"
#include "ui/forms.h"

namespace varno {

namespace {
const std::string kRemoveTitle = "Boot-Track wiederherst.";
// This text and the next promise an unchanged disk, which holds because PlanMbrCopy refuses before
// WriteTrack is called.
const std::string kInvalidMbrCopy =
    "Die Sicherheitskopie des Original-MBR in Sektor 2 ist ungültig\\n(ihr fehlt die Signatur "
    "55h AAh) und wird nicht benutzt.\\nDie Platte bleibt unverändert. Benutzen Sie "
    "zur\\nWiederherstellung die Sicherheitskopie auf der Diskette.";
const std::string kNoManagerInSector1 =
    "Eine Installation des Boot-Managers wurde unterbrochen, bevor\\nsie Sektor 1 erreichte: "
    "Er enthält noch seinen eigenen Boot-\\nCode, die Kopie des Original-MBR wird nicht "
    "gebraucht.\\nDie Platte bleibt unverändert. Was die Sektoren 2 bis 17\\nvorher "
    "enthielten, gibt es nur noch in der Sicherheitskopie\\nauf der Diskette.";
}  // namespace

MbrCopyRestore RestoreFromMbrCopy(Services& services, const DiskPicture& picture) {
  const MbrCopyPlan plan = PlanMbrCopy(picture);
  switch (plan.refusal) {
    // No break is needed: DiskReadFailed ends the program. Were it to return, control would fall
    // through and report InvalidCopy.
    case MbrCopyPlan::Refusal::TrackUnread: DiskReadFailed(services.ui, services.machine);
    case MbrCopyPlan::Refusal::InvalidCopy: return MbrCopyRestore::InvalidCopy;
    // PlanMbrCopy tests for this before it looks at sector 2's signature, so an interrupted
    // installation with garbage in sector 2 gives NoManager, not InvalidCopy.
    case MbrCopyPlan::Refusal::NoManager: return MbrCopyRestore::NoManager;
    case MbrCopyPlan::Refusal::None: break;
  }
  // The plan has no runs ahead of or behind sector 1, so one sector is all that changes.
  return WriteTrack(services, plan.track) ? MbrCopyRestore::Done : MbrCopyRestore::DiskChanged;
}

void RemoveBootManager(Services& services, const DiskPicture& picture,
                       const std::function<void()>& refreshView) {
  const int source = services.ui.ShowMessage(
      ExpandMarkup("Möchten Sie zur Wiederherstellung des orig. Boot-Tracks\\ndie zuvor auf "
                   "einer Diskette angefertigte Sicherheitskopie\\ndavon benutzen?"),
      ui::kYesNoCancel, kRemoveTitle);
  if (source != ui::kResultYes && source != ui::kResultNo) return;

  bool restored = false;
  if (source == ui::kResultYes) {
    if (services.ui.ShowMessage(ExpandMarkup("Legen Sie die betreffende Diskette in\\nLaufwerk A: "
                                        "ein und klicken Sie\\nauf OK."),
                           ui::kOkCancel, kRemoveTitle) != ui::kResultOk)
      return;
    const TrackRestore done = RestoreBootTrack(services, picture);
    // A disk changed meanwhile is not written further (the window is read anew).
    if (done == TrackRestore::DiskChanged) return;
    // NotRestored means nothing was written, so the picture still serves as the basis for the
    // second route.
    restored = done == TrackRestore::Done;
  }
  if (!restored) {
    if (services.ui.ShowMessage(ExpandMarkup("Möchten Sie zur Wiederherstellung des\\norig. "
                                        "Boot-Tracks die Sicherheitskopie\\ndes Original-MBR "
                                        "auf der Festplatte\\nbenutzen?"),
                           ui::kOkCancel, kRemoveTitle) != ui::kResultOk) {
      refreshView();
      return;
    }
    const MbrCopyRestore done = RestoreFromMbrCopy(services, picture);
    // No refreshView here: the window has already been read anew along with the changed-disk box.
    if (done == MbrCopyRestore::DiskChanged) return;
    if (done == MbrCopyRestore::NoManager || done == MbrCopyRestore::InvalidCopy) {
      services.ui.ShowMessage(
          ExpandMarkup(done == MbrCopyRestore::NoManager ? kNoManagerInSector1 : kInvalidMbrCopy),
          ui::kOkOnly + ui::kCritical, kRemoveTitle);
      refreshView();
      return;
    }
  }
  services.ui.ShowMessage("Fertig! Der Bootmanager wurde von der Platte entfernt.", ui::kOkOnly,
                     kRemoveTitle);
  refreshView();
}

}  // namespace varno
