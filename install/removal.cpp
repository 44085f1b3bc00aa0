/*
 * Takes the boot manager off the disk, either from a backup on a floppy or from the copy of the
 * old MBR in sector 2. RemoveBootManager offers the floppy first and comes to the copy when the
 * user declines it or when RestoreBootTrack reports a failure. The copy changes sector 1 alone.
 * Disk errors in that step do not return here, as DiskReadFailed and DiskWriteFailed end the
 * program.
 */
#include "install/removal.h"

#include <array>
#include <cstdint>

#include <algorithm>

#include "app/app.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "app/type_catalogue.h"
#include "install/backup.h"
#include "install/markup.h"

namespace varno {

namespace {
const std::string kRemoveTitle = "Boot-Track wiederherst.";
}  // namespace

// False means that the copy lacks its signature; this is found out before anything is written.
bool RestoreFromMbrCopy(App& app) {
  std::array<std::uint8_t, kSectorSize> sector1{}, copy{};
  // The present sector 1 is the base of the new one, so partition changes made since the
  // installation survive.
  if (app.disk.ReadSectors(kHardDisk, 0, 0, 1, 1, sector1.data()) != 0)
    DiskReadFailed(app.ui, app.machine);
  if (app.disk.ReadSectors(kHardDisk, 0, 0, 2, 1, copy.data()) != 0)
    DiskReadFailed(app.ui, app.machine);
  // A damaged or foreign sector 2 is no MBR to bring back.
  if (!bootmgr::ConstSectorView(copy.data()).HasBootSignature()) return false;
  // The boot code of the original MBR; the table and signature stay.
  std::copy_n(copy.begin(), bootmgr::kMbrInstallLength, sector1.begin());
  // Done in the buffer, so the boot code and the changed types reach the disk in one write.
  RevealAllEntryTypes(bootmgr::SectorView(sector1.data()));
  if (app.disk.WriteSectors(kHardDisk, 0, 0, 1, 1, sector1.data()) != 0)
    DiskWriteFailed(app.ui, app.machine);
  return true;
}

void RemoveBootManager(App& app) {
  const int source = app.ui.ShowMessage(
      ExpandMarkup("Möchten Sie zur Wiederherstellung des orig. Boot-Tracks\\ndie zuvor auf "
                   "einer Diskette angefertigte Sicherheitskopie\\ndavon benutzen?"),
      ui::kYesNoCancel, kRemoveTitle);
  // Cancel ends here, before the disk was touched.
  if (source != ui::kResultYes && source != ui::kResultNo) return;

  bool restored = false;
  if (source == ui::kResultYes) {
    if (app.ui.ShowMessage(ExpandMarkup("Legen Sie die betreffende Diskette in\\nLaufwerk A: "
                                        "ein und klicken Sie\\nauf OK."),
                           ui::kOkCancel, kRemoveTitle) != ui::kResultOk)
      return;
    // Any result but 0 leads on to the question about sector 2.
    restored = RestoreBootTrack(app) == 0;
  }
  if (!restored) {
    if (app.ui.ShowMessage(ExpandMarkup("Möchten Sie zur Wiederherstellung des\\norig. "
                                        "Boot-Tracks die Sicherheitskopie\\ndes Original-MBR "
                                        "auf der Festplatte\\nbenutzen?"),
                           ui::kOkCancel, kRemoveTitle) != ui::kResultOk) {
      // A restore from floppy may already have been tried by now, so the view is renewed even
      // though the user cancelled.
      RefreshDiskView(app);
      return;
    }
    if (!RestoreFromMbrCopy(app)) {
      app.ui.ShowMessage(
          ExpandMarkup("Die Sicherheitskopie des Original-MBR in Sektor 2 ist ungültig\\n(ihr "
                       "fehlt die Signatur 55h AAh) und wird nicht benutzt.\\nDie Platte "
                       "bleibt unverändert. Benutzen Sie zur\\nWiederherstellung die "
                       "Sicherheitskopie auf der Diskette."),
          ui::kOkOnly + ui::kCritical, kRemoveTitle);
      RefreshDiskView(app);
      return;
    }
  }
  app.ui.ShowMessage("Fertig! Der Bootmanager wurde von der Platte entfernt.", ui::kOkOnly,
                     kRemoveTitle);
  RefreshDiskView(app);
}

}  // namespace varno
