/*
 * Takes the boot manager off the disk by one of two ways, the floppy copy or the original MBR kept
 * in sector 2. The dialog tries the floppy first if the user wants it and falls back to sector 2
 * when that way is declined or yields nothing. Both ways share the caller's picture of sector 1,
 * and a disk that no longer matches it ends the removal.
 */
#include "trackops/removal.h"

#include <array>
#include <cstdint>

#include <algorithm>

#include "dialogs/services.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "disk/type_catalogue.h"
#include "trackops/backup.h"
#include "base/markup.h"
#include "dialogs/fatal.h"
#include "platform/disk_service.h"
#include "ui/forms.h"
#include "disk/partition_model.h"

namespace varno {

namespace {
const std::string kRemoveTitle = "Boot-Track wiederherst.";
}  // namespace

// Keeps base as the expected content of the disk and builds the new sector in a second buffer,
// because WriteSector1 needs both.
MbrCopyRestore RestoreFromMbrCopy(Services& services, const std::uint8_t* planned) {
  std::array<std::uint8_t, kSectorSize> base{}, copy{};
  if (planned) std::copy_n(planned, kSectorSize, base.begin());
  else ReadSector1(services, base.data());
  if (services.disk.ReadSectors(kHardDisk, 0, 0, bootmgr::kSectorOriginalMbr, 1, copy.data()) != 0)
    DiskReadFailed(services.ui, services.machine);
  // A damaged or foreign sector 2 is no MBR to bring back.
  if (!bootmgr::ConstSectorView(copy.data()).HasBootSignature()) return MbrCopyRestore::InvalidCopy;
  // The boot code of the original MBR; the table and signature stay.
  std::array<std::uint8_t, kSectorSize> sector1 = base;
  // Bytes 0-441 only: the table in the copy dates from the installation, and partitions changed
  // since then would be lost with it.
  std::copy_n(copy.begin(), bootmgr::kMbrInstallLength, sector1.begin());
  // Applied to the new sector, not to base: a changed base would no longer match the disk, and the
  // write would be refused.
  RevealAllEntryTypes(bootmgr::SectorView(sector1.data()));
  if (!WriteSector1(services, base.data(), sector1.data())) return MbrCopyRestore::DiskChanged;
  return MbrCopyRestore::Done;
}

void RemoveBootManager(Services& services, int sectorsPerTrack,
                       const std::function<void()>& refreshView, const std::uint8_t* planned) {
  const int source = services.ui.ShowMessage(
      ExpandMarkup("Möchten Sie zur Wiederherstellung des orig. Boot-Tracks\\ndie zuvor auf "
                   "einer Diskette angefertigte Sicherheitskopie\\ndavon benutzen?"),
      ui::kYesNoCancel, kRemoveTitle);
  // Anything but Yes or No, a cancel for instance, ends the removal before the disk is touched.
  if (source != ui::kResultYes && source != ui::kResultNo) return;

  // Stays false both after No and after a floppy restore that failed; either leads to the offer of
  // sector 2.
  bool restored = false;
  if (source == ui::kResultYes) {
    if (services.ui.ShowMessage(ExpandMarkup("Legen Sie die betreffende Diskette in\\nLaufwerk A: "
                                        "ein und klicken Sie\\nauf OK."),
                           ui::kOkCancel, kRemoveTitle) != ui::kResultOk)
      return;
    // Three outcomes: 0 skips the second offer, -1 has written nothing and goes on to it, and -2
    // leaves at once, since sector 2 would be judged against the same outdated picture.
    const int done = RestoreBootTrack(services, sectorsPerTrack, planned);
    // A disk changed meanwhile is not touched at all (the window is read anew).
    if (done == kRestoreDiskChanged) return;
    restored = done == 0;
  }
  if (!restored) {
    if (services.ui.ShowMessage(ExpandMarkup("Möchten Sie zur Wiederherstellung des\\norig. "
                                        "Boot-Tracks die Sicherheitskopie\\ndes Original-MBR "
                                        "auf der Festplatte\\nbenutzen?"),
                           ui::kOkCancel, kRemoveTitle) != ui::kResultOk) {
      refreshView();
      return;
    }
    const MbrCopyRestore done = RestoreFromMbrCopy(services, planned);
    // No message here, as the box about the changed disk has already been shown.
    if (done == MbrCopyRestore::DiskChanged) return;
    // The signature is checked before any write, so the text can say that the disk is unchanged.
    if (done == MbrCopyRestore::InvalidCopy) {
      services.ui.ShowMessage(
          ExpandMarkup("Die Sicherheitskopie des Original-MBR in Sektor 2 ist ungültig\\n(ihr "
                       "fehlt die Signatur 55h AAh) und wird nicht benutzt.\\nDie Platte "
                       "bleibt unverändert. Benutzen Sie zur\\nWiederherstellung die "
                       "Sicherheitskopie auf der Diskette."),
          ui::kOkOnly + ui::kCritical, kRemoveTitle);
      refreshView();
      return;
    }
  }
  // Both ways meet here, and only after a completed restore.
  services.ui.ShowMessage("Fertig! Der Bootmanager wurde von der Platte entfernt.", ui::kOkOnly,
                     kRemoveTitle);
  refreshView();
}

}  // namespace varno
