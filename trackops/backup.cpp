#include "trackops/backup.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/markup.h"
#include "dialogs/fatal.h"
#include "dialogs/notice.h"
#include "dialogs/services.h"
#include "dialogs/track_writer.h"
#include "platform/disk_service.h"
#include "platform/floppy.h"
#include "platform/tones.h"
#include "bootmgr/sector_view.h"
#include "disk/partition_model.h"
#include "trackops/track_plans.h"
#include "ui/forms.h"

namespace varno {

namespace {

namespace bm = bootmgr;

const std::string kBackupTitle = "Aktuellen Boot-Track sichern";
const std::string kRestoreTitle = "Boot-Track wiederherstellen";

Floppy* Drive(Services& services) { return services.floppy; }

// No floppy object at all is an empty drive.
FloppyStatus NoDrive() { return FloppyStatus::NoDisk; }

void BackupFloppyProblem(Services& services) {
  CloseNotice(services.ui);
  WarningBeep(services.machine);
  services.ui.ShowMessage(ExpandMarkup("Beim Zugriff auf die Diskette in Laufwerk A: gab\\nes ein "
                                  "Problem. Bitte überprüfen und ggf.\\neine andere Diskette "
                                  "einlegen."),
                     ui::kOkOnly, kBackupTitle);
}

void RestoreFloppyProblem(Services& services) {
  CloseNotice(services.ui);
  WarningBeep(services.machine);
  services.ui.ShowMessage(ExpandMarkup("Beim Lesen von der Diskette in Laufwerk A:\\ngab es ein "
                                  "Problem - Bitte überprüfen."),
                     ui::kOkOnly, kRestoreTitle);
}

// The new copy under its temporary name, with the writer that fills it.
// Leaving the scope removes it from the floppy (the writer closed first),
// on whatever way out, unless Keep was called: the copy got its name, or
// it is the only one left.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(Floppy& floppy) : floppy_(floppy) {}
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  ~TemporaryCopy() {
    file.reset();
    if (!kept_) floppy_.Remove(kBackupTempName);
  }

  void Keep() { kept_ = true; }

  std::unique_ptr<FloppyWriter> file;

 private:
  Floppy& floppy_;
  bool kept_ = false;
};

enum class CopyOutcome { Done, FloppyProblem, DiskReadFailed };

// Whether the file on the floppy reads back as exactly these bytes. A
// write that the floppy (or mtools) reported done proves nothing until
// then: it may have left a shorter file, an empty cluster chain or other
// bytes.
bool ReadsBack(Floppy& floppy, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  bool exists = false;
  if (floppy.Exists(name, exists) != FloppyStatus::Ok || !exists) return false;
  std::unique_ptr<FloppyReader> file;
  if (floppy.OpenBinary(name, file) != FloppyStatus::Ok) return false;
  if (file->Length() != static_cast<std::int64_t>(bytes.size())) return false;
  std::vector<std::uint8_t> back(bytes.size());
  if (file->Read(back.data(), back.size()) != FloppyStatus::Ok) return false;
  return back == bytes;
}

// Writes the boot track under the temporary name, reads it back and only
// then gives it the backup's name, and reads it back under that name too.
// The old copy stays until the new one is on the floppy as it was read
// from the disk.
CopyOutcome WriteCopy(Services& services, Floppy& floppy, int sectors) {
  TemporaryCopy copy(floppy);
  if (floppy.Create(kBackupTempName, copy.file) != FloppyStatus::Ok)
    return CopyOutcome::FloppyProblem;
  std::vector<std::uint8_t> track(static_cast<std::size_t>(sectors) * kSectorSize);
  for (int d = 1; d <= sectors; ++d) {
    SetNoticeText(services.ui, "Sichere Sektor" + NumberText(d) + " von" + NumberText(sectors));
    std::uint8_t* sector = track.data() + static_cast<std::size_t>(d - 1) * kSectorSize;
    if (services.disk.ReadSectors(kHardDisk, 0, 0, d, 1, sector) != 0)
      return CopyOutcome::DiskReadFailed;
    if (copy.file->Append(sector, kSectorSize) != FloppyStatus::Ok)
      return CopyOutcome::FloppyProblem;
  }
  if (copy.file->Finish() != FloppyStatus::Ok) return CopyOutcome::FloppyProblem;
  copy.file.reset();
  if (!ReadsBack(floppy, kBackupTempName, track)) return CopyOutcome::FloppyProblem;
  if (floppy.Replace(kBackupTempName, kBackupFileName) != FloppyStatus::Ok) {
    // A FAT floppy has no rename over a file: when the old copy is already
    // gone, the new one, read back whole, stays under its temporary name.
    bool old = true;
    if (floppy.Exists(kBackupFileName, old) != FloppyStatus::Ok || !old) copy.Keep();
    return CopyOutcome::FloppyProblem;
  }
  copy.Keep();
  if (!ReadsBack(floppy, kBackupFileName, track)) return CopyOutcome::FloppyProblem;
  return CopyOutcome::Done;
}

// One of the two names, read whole or told what is wrong with it.
BackupCopy ReadCopyNamed(Floppy& floppy, const std::string& name, int sectors,
                         const std::function<void(int)>& reading) {
  using State = BackupCopy::State;
  BackupCopy copy;
  bool exists = false;
  if (floppy.Exists(name, exists) != FloppyStatus::Ok) {
    copy.state = State::Unreadable;
    return copy;
  }
  if (!exists) return copy;
  std::unique_ptr<FloppyReader> file;
  const FloppyStatus opened = floppy.OpenBinary(name, file);
  // Gone between the two looks: as if it had never been there.
  if (opened == FloppyStatus::NotFound) return copy;
  if (opened != FloppyStatus::Ok) {
    copy.state = State::Unreadable;
    return copy;
  }
  if (file->Length() != std::int64_t{sectors} * kSectorSize) {
    copy.state = State::WrongLength;
    return copy;
  }
  copy.bytes.resize(static_cast<std::size_t>(sectors) * kSectorSize);
  for (int g = 1; g <= sectors; ++g) {
    if (reading) reading(g);
    if (file->Read(copy.bytes.data() + static_cast<std::size_t>(g - 1) * kSectorSize,
                   kSectorSize) != FloppyStatus::Ok) {
      copy.state = State::Unreadable;
      copy.bytes.clear();
      return copy;
    }
  }
  copy.state = bm::ConstSectorView(copy.bytes.data()).HasBootSignature() ? State::Whole
                                                                         : State::NoSignature;
  copy.name = name;
  return copy;
}

// Whether the floppy holds either name; false on a floppy problem.
bool AnyCopyThere(Floppy& floppy, bool& there) {
  bool final = false, temporary = false;
  if (floppy.Exists(kBackupFileName, final) != FloppyStatus::Ok) return false;
  if (!final && floppy.Exists(kBackupTempName, temporary) != FloppyStatus::Ok) return false;
  there = final || temporary;
  return true;
}

const std::string kNoWholeCopy =
    "Auf der einliegenden Diskette gibt es keine vollständige\\nSicherheitskopie des "
    "Boot-Tracks. Die Platte bleibt\\nunverändert.";

// The copy already on the floppy, when the track has lost what sectors
// 2-17 held to an installation (InstallationTraces): it is not replaced
// unless it is that track. True when the backup is done with it (a whole
// copy whose sector 1 carries the boot code now in sector 1: the track
// from before), false when the backup stops (the box said why: a copy
// that differs, or one that cannot be read whole and may still be
// recovered by other means); nothing when the usual backup goes on (no
// copy, or one of the track as it is).
std::optional<bool> KeepCopyOfTheTrackBefore(Services& services, Floppy& floppy,
                                             const DiskPicture& picture) {
  const int sectors = picture.SectorsPerTrack;
  if (!picture.TrackSector(sectors) || !InstallationTraces(picture.TrackSector(1)))
    return std::nullopt;
  const BackupCopy copy = ReadBackupCopy(floppy, sectors);
  const bool whole = copy.state == BackupCopy::State::Whole;
  if (copy.state == BackupCopy::State::Missing || (whole && copy.bytes == picture.FirstTrack))
    return std::nullopt;
  if (whole && std::equal(copy.bytes.begin(), copy.bytes.begin() + bm::kMbrInstallLength,
                          picture.TrackSector(1))) {
    services.ui.ShowMessage(
        ExpandMarkup("Auf der einliegenden Diskette gibt es bereits eine\\nSicherheitskopie "
                     "des Boot-Tracks von vor einer Installation,\\ndie nicht zu Ende kam. "
                     "Sie wird beibehalten: Eine Kopie\\ndes jetzigen Boot-Tracks enthielte "
                     "nicht mehr, was die\\nSektoren 2 bis 17 vorher enthielten."),
        ui::kOkOnly, kBackupTitle);
    return true;
  }
  WarningBeep(services.machine);
  services.ui.ShowMessage(
      ExpandMarkup("Die Sicherheitskopie auf der einliegenden Diskette stammt\\nnicht vom "
                   "jetzigen Boot-Track und wird nicht überschrieben:\\nSie enthält vielleicht "
                   "als einzige, was die Sektoren 2 bis 17\\nvor einer Installation "
                   "enthielten. Legen Sie für die neue\\nSicherheitskopie eine andere Diskette "
                   "ein."),
      ui::kOkOnly + ui::kCritical, kBackupTitle);
  return false;
}

}  // namespace

BackupCopy ReadBackupCopy(Floppy& floppy, int sectors, const std::function<void(int)>& reading) {
  BackupCopy final = ReadCopyNamed(floppy, kBackupFileName, sectors, reading);
  if (final.state == BackupCopy::State::Whole) return final;
  BackupCopy temporary = ReadCopyNamed(floppy, kBackupTempName, sectors, reading);
  return temporary.state == BackupCopy::State::Whole ? temporary : final;
}

bool BackupBootTrack(Services& services, const DiskPicture& picture) {
  const int sectors = picture.SectorsPerTrack;
  if (services.ui.ShowMessage(ExpandMarkup("Vor der Installation des Boot-Managers wird aus\\n"
                                      "Sicherheitsgründen eine Kopie des Boot-Tracks\\nangelegt, "
                                      "die auf Laufwerk A: geschrieben\\nwird. Legen Sie daher "
                                      "jetzt eine leere\\nformatierte Diskette ein."),
                         ui::kOkCancel, kBackupTitle) != ui::kResultOk)
    return false;

  Floppy* floppy = Drive(services);
  bool exists = false;
  if ((floppy ? floppy->Exists(kBackupFileName, exists) : NoDrive()) != FloppyStatus::Ok) {
    BackupFloppyProblem(services);
    return false;
  }
  if (const std::optional<bool> kept = KeepCopyOfTheTrackBefore(services, *floppy, picture))
    return *kept;
  if (exists &&
      services.ui.ShowMessage(ExpandMarkup("Auf der einliegenden Diskette gibt es bereits\\neine "
                                      "Sicherheitskopie des Boot-Tracks.\\n\\nSoll sie "
                                      "überschrieben werden?"),
                         ui::kYesNo, kBackupTitle) != ui::kResultYes)
    return false;

  OpenNotice(services.ui, kBackupTitle);
  switch (WriteCopy(services, *floppy, sectors)) {
    case CopyOutcome::Done:
      CloseNotice(services.ui);
      return true;
    case CopyOutcome::DiskReadFailed:
      CloseNotice(services.ui);
      DiskReadFailed(services.ui, services.machine);
    case CopyOutcome::FloppyProblem:
      break;
  }
  BackupFloppyProblem(services);
  return false;
}

TrackRestore RestoreBootTrack(Services& services, const DiskPicture& picture) {
  using State = BackupCopy::State;
  const int sectors = picture.SectorsPerTrack;
  Floppy* floppy = Drive(services);
  bool there = false;
  if (!floppy || !AnyCopyThere(*floppy, there)) {
    RestoreFloppyProblem(services);
    return TrackRestore::NotRestored;
  }
  if (!there) {
    if (services.ui.ShowMessage(ExpandMarkup("Auf der einliegenden Diskette gibt es keine\\n"
                                             "Sicherheitskopie des Boot-Tracks.\\nBitte Diskette "
                                             "wechseln."),
                                ui::kOkCancel, kRestoreTitle) != ui::kResultOk)
      return TrackRestore::NotRestored;
    // The floppy the user has put in is looked at; nothing is created on it.
    if (!AnyCopyThere(*floppy, there)) {
      RestoreFloppyProblem(services);
      return TrackRestore::NotRestored;
    }
  }

  OpenNotice(services.ui, kRestoreTitle);
  // The whole copy is read before the first sector is written, so that a
  // floppy that fails part way leaves the boot track as it was (and with it
  // the original-MBR copy in sector 2 that the removal falls back on).
  const BackupCopy copy = ReadBackupCopy(*floppy, sectors, [&](int g) {
    SetNoticeText(services.ui, "Lese Sektor" + NumberText(g) + " von" + NumberText(sectors));
  });
  switch (copy.state) {
    case State::Whole: break;
    case State::Unreadable:
      RestoreFloppyProblem(services);
      return TrackRestore::NotRestored;
    case State::Missing:
      CloseNotice(services.ui);
      services.ui.ShowMessage(ExpandMarkup(kNoWholeCopy), ui::kOkOnly, kRestoreTitle);
      return TrackRestore::NotRestored;
    case State::WrongLength:
      services.ui.ShowMessage(
          ExpandMarkup("Die Boot-Track-Kopie auf der Diskette stammt\\nnicht von "
                       "dieser Festplatte und kann\\ndaher nicht für die "
                       "Wiederherstellung\\ndes hiesigen Boot-Tracks benutzt "
                       "werden."),
          ui::kOkOnly, kRestoreTitle);
      CloseNotice(services.ui);
      return TrackRestore::NotRestored;
    case State::NoSignature:
      break;  // PlanRestore refuses it
  }

  RestorePlan plan = PlanRestore(picture, copy.bytes);
  if (!plan.usable) {
    CloseNotice(services.ui);
    services.ui.ShowMessage(
        ExpandMarkup("Die Sicherheitskopie des Boot-Tracks auf der Diskette ist\\nungültig "
                     "(ihrem Sektor 1 fehlt die Signatur 55h AAh) und\\nwird nicht benutzt. "
                     "Die Platte bleibt unverändert. Benutzen Sie\\nzur Wiederherstellung die "
                     "Sicherheitskopie des Original-MBR\\nauf der Festplatte."),
        ui::kOkOnly + ui::kCritical, kRestoreTitle);
    return TrackRestore::NotRestored;
  }
  // The floppy copy was only read, so the user can start the restore again
  // from it.
  plan.track.failureNote =
      "Die Sicherheitskopie auf der Diskette ist unverändert; mit ihr\\nkann die "
      "Wiederherstellung wiederholt werden.";
  const bool written = WriteTrack(services, plan.track);
  CloseNotice(services.ui);
  return written ? TrackRestore::Done : TrackRestore::DiskChanged;
}

}  // namespace varno
