#include "app/partition_ops.h"

#include <array>
#include <cmath>
#include <limits>

#include "app/app.h"
#include "app/in_use.h"
#include "app/sizer.h"
#include "disk/type_catalogue.h"
#include "base/markup.h"
#include "dialogs/fatal.h"
#include "dialogs/track_writer.h"
#include "dialogs/write_notice.h"
#include "platform/tones.h"

namespace varno {

namespace {

using bootmgr::Chs;
using bootmgr::SectorView;

constexpr std::uint8_t kFillByte = 0x57;  // "W" over the new partition's first sector
constexpr int kCylinderLimit = 1024;      // what a CHS address can name
constexpr int kEntries = static_cast<int>(bootmgr::kPartitionEntryCount);

// One short beep, unlike the two-tone warning.
void ConsoleBell(Machine& machine) { machine.Tone(800, 2); }

void ShowBox(ui::Ui& ui, const std::string& markup) {
  ui.ShowMessage(ExpandMarkup(markup), ui::kOkOnly, ui::kProgramTitle);
}

struct ChsAddress {
  std::int64_t cylinder;
  int head, sector;
};

ChsAddress AddressOf(std::int64_t lba, int heads, int sectorsPerTrack) {
  const std::int64_t cyl = std::int64_t{heads} * sectorsPerTrack;
  return {lba / cyl, static_cast<int>(lba % cyl / sectorsPerTrack),
          static_cast<int>(lba % sectorsPerTrack + 1)};
}

}  // namespace

std::optional<NewEntryPlan> PlanNewEntry(int heads, int sectorsPerTrack, std::int64_t gapStart,
                                         std::int64_t gapLength, double sizeMB) {
  if (heads <= 0 || sectorsPerTrack <= 0 || gapStart < 0 || gapLength <= 0) return std::nullopt;
  if (!(sizeMB > 0) || sizeMB * kSectorsPerMB > static_cast<double>(gapLength)) return std::nullopt;
  const std::int64_t cyl = std::int64_t{heads} * sectorsPerTrack;
  // Halves go to the even neighbour (the default rounding mode).
  const auto requested = static_cast<std::int64_t>(std::nearbyint(sizeMB * kSectorsPerMB));
  std::int64_t q, count;
  if (gapStart == sectorsPerTrack) {
    // Right behind the first track: the partition ends on a cylinder
    // boundary and starts at head 1 of cylinder 0.
    q = (gapStart + requested) / cyl;
    count = q * cyl - sectorsPerTrack;
  } else {
    q = requested / cyl;
    count = q * cyl;
  }
  if (q < 1 || count <= 0 || count > gapLength) return std::nullopt;
  const std::int64_t last = gapStart + count - 1;
  if (last > std::numeric_limits<std::uint32_t>::max() - 1) return std::nullopt;

  NewEntryPlan plan;
  plan.start = static_cast<std::uint32_t>(gapStart);
  plan.count = static_cast<std::uint32_t>(count);
  // The CHS fields name the first and the last sector of the partition.
  // On a cylinder boundary (or head 1 of cylinder 0) that is cylinder
  // start / head 0 or 1 / sector 1 to the last head and sector of the
  // last cylinder; an area left unaligned by another tool gets the
  // addresses of its real first and last sectors.
  const ChsAddress first = AddressOf(gapStart, heads, sectorsPerTrack);
  const ChsAddress end = AddressOf(last, heads, sectorsPerTrack);
  plan.startChs = Chs::Pack(first.cylinder, first.head, first.sector);
  plan.endChs = Chs::Pack(end.cylinder, end.head, end.sector);
  plan.firstCylinder = first.cylinder;
  plan.firstHead = first.head;
  plan.firstSector = first.sector;
  return plan;
}

std::optional<Sector1> PlanCreation(const DiskPicture& picture, const NewEntryPlan& plan,
                                    std::uint8_t type) {
  Sector1 sector = picture.MbrImage;
  const SectorView table(sector.data());
  int slot = -1;
  for (int i = 0; i < kEntries && slot < 0; ++i)
    if (!table.InUse(i)) slot = i;
  if (slot < 0) return std::nullopt;
  table.SetStatus(slot, 0);
  table.SetType(slot, type);
  table.SetStartChs(slot, plan.startChs);
  table.SetEndChs(slot, plan.endChs);
  table.SetStartLba(slot, plan.start);
  table.SetSectorCount(slot, plan.count);
  return sector;
}

Sector1 PlanDeletion(const DiskPicture& picture, int slot) {
  Sector1 sector = picture.MbrImage;
  SectorView(sector.data()).ClearEntry(slot - 1);
  return sector;
}

Sector1 PlanActivation(const DiskPicture& picture, int slot) {
  Sector1 sector = picture.MbrImage;
  const SectorView table(sector.data());
  for (int i = 0; i < kEntries; ++i) {
    if (i == slot - 1) {
      table.SetStatus(i, bootmgr::kPartActive);
      table.SetType(i, RevealType(table.Type(i)));
    } else {
      table.SetStatus(i, 0);
    }
  }
  return sector;
}

HidingPlan PlanHiding(const DiskPicture& picture, int slot, bool hide) {
  using Refusal = HidingPlan::Refusal;
  HidingPlan plan;
  std::uint8_t t = picture.EntryType(slot);
  if (!IsHideableType(t)) {
    plan.refusal = Refusal::NotHideable;
  } else if (hide && IsHiddenType(t)) {
    plan.refusal = Refusal::AlreadyHidden;
  } else if (!hide && IsVisibleType(t)) {
    plan.refusal = Refusal::AlreadyVisible;
  }
  if (plan.refusal != Refusal::None) return plan;
  plan.extendedPartition = hide && IsExtendedType(t);
  t = hide ? HideType(t) : RevealType(t);
  plan.sector = picture.MbrImage;
  SectorView(plan.sector.data()).SetType(slot - 1, t);
  return plan;
}

bool CanMove(int slot, MoveDirection direction) {
  return direction == MoveDirection::TowardsSlot1 ? slot > 1 : slot < kEntries;
}

Sector1 PlanMove(const Sector1& onDisk, int slot, MoveDirection direction) {
  Sector1 sector = onDisk;
  SectorView(sector.data())
      .SwapEntries(slot - 1, direction == MoveDirection::TowardsSlot1 ? slot - 2 : slot);
  return sector;
}

void CreatePartition(App& app) {
  PartitionModel& m = app.model;
  if (m.UsedCount == kEntries) {
    WarningBeep(app.services.machine);
    app.services.ui.ShowMessage("Es können maximal nur 4" + LineBreak + "Partitionen angelegt werden.",
                       ui::kOkOnly, ui::kProgramTitle);
    return;
  }
  const RowIdentity selected = SelectedRow(app.mainForm);
  const ListRow* area =
      selected.kind == ListRow::Kind::Free ? m.FreeArea(selected.area) : nullptr;
  if (area == nullptr) {
    NoFreeAreaSelectedBox(app.services);
    return;
  }
  const std::int64_t gapLength = area->gapLength;
  const std::int64_t gapStart = area->gapStart;
  const int heads = m.Heads, sectors = m.SectorsPerTrack;

  m.NewSizeMB = static_cast<double>(gapLength) / kSectorsPerMB;
  ui::Form sizer = MakeSizer(app.services, m, [=](double mb) {
    return PlanNewEntry(heads, sectors, gapStart, gapLength, mb).has_value();
  });
  app.services.ui.ShowModal(sizer);
  if (sizer.result != kSizerAccepted || !(m.NewSizeMB > 0)) return;
  const std::optional<NewEntryPlan> plan =
      PlanNewEntry(heads, sectors, gapStart, gapLength, m.NewSizeMB);
  if (!plan) return;
  const std::optional<Sector1> table =
      PlanCreation(m, *plan, static_cast<std::uint8_t>(m.NewType));
  if (!table || RefuseChangeInUse(app, *table)) return;
  // The area is still free only while the disk holds the table it was
  // found in; another program's change gets its box, and nothing is written.
  if (!Sector1AsPlanned(app.services, m.SectorOnDisk.data())) return;
  FillFirstSector(app.services, m.ExtensionsPresent, *plan);
  if (!WriteSector1(app.services, m.SectorOnDisk.data(), table->data(), false, kWritingTable))
    return;
  RefreshDiskView(app);
  m.TableChanged = true;
}

void FillFirstSector(Services& services, bool extensionsPresent, const NewEntryPlan& plan) {
  // A CHS address reaches its first sector below cylinder 1024; beyond,
  // the cylinder bits would wrap into another area, so the sector goes by
  // its LBA where the extensions are there, and stays unwritten where not.
  std::array<std::uint8_t, kSectorSize> fill;
  fill.fill(kFillByte);
  DiskService& disk = services.disk;
  const DiskStatus status = WhileNoticed(services, "Lösche den alten Boot-Sektor", [&] {
    if (plan.firstCylinder < kCylinderLimit)
      return disk.WriteSectors(kHardDisk, plan.firstHead, static_cast<int>(plan.firstCylinder),
                               plan.firstSector, 1, fill.data());
    if (extensionsPresent) return disk.ExtendedWriteSectors(kHardDisk, plan.start, 1, fill.data());
    return DiskStatus{0};
  });
  if (status != 0) DiskWriteFailed(services.ui, services.machine);
}

std::string LogicalDrivesLine(const LogicalChain& chain) {
  const std::size_t n = chain.drives.size();
  // A chain that ends early (damaged, looping) may hold more than was read.
  const std::string atLeast = chain.problem.empty() ? "" : " mindestens";
  // No drive read: a first EBR without 55h AAh (a new, empty extended
  // partition) holds none that any system would find.
  if (n == 0) return "Sie enthält keine logischen Laufwerke.";
  if (n == 1)
    return chain.problem.empty()
               ? "Mit ihr geht auch das darin enthaltene logische Laufwerk verloren."
               : "Mit ihr geht auch mindestens ein darin enthaltenes logisches Laufwerk verloren.";
  return "Mit ihr gehen auch" + atLeast + NumberText(static_cast<int>(n)) +
         " darin enthaltene logische Laufwerke verloren.";
}

void DeletePartition(App& app) {
  const int k = SelectedEntry(app.services, app.mainForm);
  if (k == 0) return;
  const Sector1 planned = PlanDeletion(app.model, k);
  if (RefuseChangeInUse(app, planned)) return;
  std::string question =
      "Sind Sie sicher, daß Sie die ausgewählte" + LineBreak + "Partition löschen wollen?";
  // The logical drives of an extended entry go with it.
  if (const LogicalChain* drives = app.model.LogicalDrives(k))
    question += LineBreak + LogicalDrivesLine(*drives);
  WarningBeep(app.services.machine);
  const int answer = app.services.ui.ShowMessage(question, ui::kYesNo + ui::kDefaultButton2,
                                                 ui::kProgramTitle);
  if (answer != ui::kResultYes) return;
  if (WriteTable(app, planned)) app.model.TableChanged = true;
}

void SetActivePartition(App& app) {
  const int k = SelectedEntry(app.services, app.mainForm);
  if (k == 0) return;
  const Sector1 planned = PlanActivation(app.model, k);
  if (RefuseChangeInUse(app, planned)) return;
  WriteTable(app, planned);
}

namespace {

void SwitchHidden(App& app, bool hide) {
  using Refusal = HidingPlan::Refusal;
  const int k = SelectedEntry(app.services, app.mainForm);
  if (k == 0) return;
  const HidingPlan plan = PlanHiding(app.model, k, hide);
  switch (plan.refusal) {
    case Refusal::NotHideable:
      ShowBox(app.services.ui,
              "Nur Partitionen der Typen FAT, NTFS und HPFS können\\nversteckt werden.\\n\\n"
              "Der von Ihnen gewählte Eintrag gehört nicht dazu.");
      return;
    case Refusal::AlreadyHidden: ShowBox(app.services.ui, "Diese Partition ist bereits ausgeblendet."); return;
    case Refusal::AlreadyVisible: ShowBox(app.services.ui, "Diese Partition ist bereits eingeblendet."); return;
    case Refusal::None: break;
  }
  if (RefuseChangeInUse(app, plan.sector)) return;
  if (plan.extendedPartition) {
    ShowBox(app.services.ui,
            "Wichtiger Hinweis:\\n\\nSie haben soeben eine erweiterte Partition versteckt!\\n\\n"
            "Das bedeutet, dass auch alle eventuell darin enthaltenen\\nlogischen Laufwerke ab "
            "sofort ausgeblendet sind.\\n\\n"
            "Um wieder auf die logischen Laufwerke zugreifen zu können,\\nmüssen Sie also "
            "zuvor erst wieder die erweiterte Partition\\neinblenden.");
  }
  WriteTable(app, plan.sector);
}

}  // namespace

void HidePartition(App& app) { SwitchHidden(app, true); }
void UnhidePartition(App& app) { SwitchHidden(app, false); }

void MoveEntry(App& app, MoveDirection direction) {
  const int k = SelectedEntry(app.services, app.mainForm);
  if (k == 0) return;
  if (!CanMove(k, direction)) {
    ConsoleBell(app.services.machine);
    return;
  }
  const int row = SelectedRowIndex(app.mainForm);
  // The table as it is on the disk: a change held only in memory (a
  // corrected signature) is not carried into this write.
  // WriteTable rereads sector 1 and writes only when it is that copy.
  const Sector1 planned = PlanMove(app.model.SectorOnDisk, k, direction);
  if (RefuseChangeInUse(app, planned) || !WriteTable(app, planned)) return;
  // The rows are in disk order and no start moved: the same row shows the
  // same partition under its new slot number.
  app.mainForm(kPartLst).listIndex = row;
}

}  // namespace varno
