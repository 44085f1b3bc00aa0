#include "dialogs/track_writer.h"

#include <algorithm>

#include "base/markup.h"
#include "dialogs/fatal.h"
#include "dialogs/services.h"
#include "platform/disk_service.h"
#include "platform/tones.h"
#include "ui/forms.h"

namespace varno {

namespace {

// The fatal box of a failure; from the plan's first write on with its note.
[[noreturn]] void Failed(Services& services, const std::string& what, const std::string& note) {
  FatalError(services.ui, services.machine, note.empty() ? what : what + "\\n\\n" + note);
}

// Whether sector 1 is still `basis` (and, when the manager is required,
// holds this version's boot manager); the box and the refresh when not.
bool SameSector1(Services& services, const Sector1& basis, const std::string& note,
                 bool managerRequired = false) {
  Sector1 now{};
  if (services.disk.ReadSectors(kHardDisk, 0, 0, bootmgr::kSectorBootMbr, 1, now.data()) != 0)
    Failed(services, kDiskReadFailedMessage, note);
  if (now == basis &&
      (!managerRequired || bootmgr::ConstSectorView(now.data()).HasThisVersion()))
    return true;
  WarningBeep(services.machine);
  services.ui.ShowMessage(ExpandMarkup(kDiskChangedMessage), ui::kOkOnly + ui::kCritical,
                          ui::kProgramTitle);
  if (services.diskChanged) services.diskChanged();
  return false;
}

class Writer {
 public:
  Writer(Services& services, const TrackPlan& plan) : services_(services), plan_(plan) {}

  // The writes of a run, durable and read back as the plan says.
  void Run(const std::vector<TrackWrite>& writes) {
    if (writes.empty()) return;
    if (plan_.oneByOne) {
      for (const TrackWrite& w : writes) {
        Write(w);
        ReadBack(w);
      }
      return;
    }
    {
      // Flushed once, after the last write of the run, before any is read back.
      struct Held {
        DiskService& disk;
        explicit Held(DiskService& d) : disk(d) { disk.HoldFlushes(true); }
        ~Held() { disk.HoldFlushes(false); }
      } held(services_.disk);
      const DiskStatus status = WhileNoticed(services_, plan_.what, [&] {
        for (const TrackWrite& w : writes)
          if (const DiskStatus s = Transfer(w); s != 0) return s;
        return services_.disk.Flush(kHardDisk);
      });
      if (status != 0) Failed(services_, kDiskWriteFailedMessage, Note());
    }
    for (const TrackWrite& w : writes) ReadBack(w);
  }

  void Write(const TrackWrite& w) {
    if (WhileNoticed(services_, plan_.what, [&] { return Transfer(w); }) != 0)
      Failed(services_, kDiskWriteFailedMessage, Note());
  }

  // The transfer of w alone: its status, nothing shown.
  DiskStatus Transfer(const TrackWrite& w) {
    written_ = true;
    DiskService& disk = services_.disk;
    const std::uint8_t* bytes = w.bytes.data();
    return w.once ? disk.WriteSectorsOnce(kHardDisk, 0, 0, w.first, w.count, bytes)
                  : disk.WriteSectors(kHardDisk, 0, 0, w.first, w.count, bytes);
  }

  void ReadBack(const TrackWrite& w) {
    std::vector<std::uint8_t> back(w.bytes.size());
    if (services_.disk.ReadSectors(kHardDisk, 0, 0, w.first, w.count, back.data()) != 0)
      Failed(services_, kDiskReadFailedMessage, Note());
    if (back != w.bytes) Failed(services_, kDiskWriteFailedMessage, Note());
  }

  bool written() const { return written_; }
  const std::string& Note() const {
    static const std::string none;
    return written_ ? plan_.failureNote : none;
  }

 private:
  Services& services_;
  const TrackPlan& plan_;
  bool written_ = false;
};

}  // namespace

const std::string kDiskChangedMessage =
    "Die Festplatte wurde inzwischen von einem anderen Programm\\nverändert. VARNO hat "
    "daher nichts geschrieben und liest\\ndie Platte jetzt neu ein.";

bool WriteTrack(Services& services, const TrackPlan& plan) {
  Writer writer(services, plan);
  if (!SameSector1(services, plan.basis, writer.Note(), plan.managerRequired)) return false;
  writer.Run(plan.ahead);
  // The last look before sector 1 points at what was written.
  if (writer.written() &&
      !SameSector1(services, plan.basis, writer.Note(), plan.managerRequired))
    return false;
  TrackWrite sector1{static_cast<int>(bootmgr::kSectorBootMbr), 1,
                     std::vector<std::uint8_t>(plan.sector1.begin(), plan.sector1.end())};
  // Whatever the plan holds there: the identifier the disk has.
  bootmgr::SectorView(sector1.bytes.data())
      .CopyDiskIdentifier(bootmgr::ConstSectorView(plan.basis.data()));
  writer.Write(sector1);
  if (plan.oneByOne) writer.ReadBack(sector1);
  writer.Run(plan.behind);
  return true;
}

bool WriteSector1(Services& services, const std::uint8_t* planned, const std::uint8_t* sector,
                  bool managerRequired, const std::string& what) {
  TrackPlan plan;
  plan.managerRequired = managerRequired;
  plan.what = what;
  std::copy_n(planned, plan.basis.size(), plan.basis.begin());
  std::copy_n(sector, plan.sector1.size(), plan.sector1.begin());
  return WriteTrack(services, plan);
}

void ReadSector1(Services& services, std::uint8_t* sector) {
  if (services.disk.ReadSectors(kHardDisk, 0, 0, bootmgr::kSectorBootMbr, 1, sector) != 0)
    DiskReadFailed(services.ui, services.machine);
}

bool Sector1AsPlanned(Services& services, const std::uint8_t* planned) {
  Sector1 basis{};
  std::copy_n(planned, basis.size(), basis.begin());
  return SameSector1(services, basis, "");
}

}  // namespace varno
