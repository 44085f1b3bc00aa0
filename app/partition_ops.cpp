#include "app/partition_ops.h"

#include <array>
#include <cmath>
#include <limits>

#include "app/app.h"
#include "app/sizer.h"
#include "disk/type_catalogue.h"
#include "base/markup.h"
#include "dialogs/fatal.h"
#include "platform/tones.h"

namespace varno {

namespace {

using bootmgr::Chs;
using bootmgr::SectorView;

constexpr std::uint8_t kHiddenBit = 0x10;
constexpr std::uint8_t kFillByte = 0x57;  // "W" over the new partition's first sector
constexpr int kCylinderLimit = 1024;      // what a CHS address can name
constexpr int kEntries = static_cast<int>(bootmgr::kPartitionEntryCount);

// One short beep, unlike the two-tone warning.
void ConsoleBell(App& app) { app.services.machine.Tone(800, 2); }

void ShowBox(App& app, const std::string& markup) {
  app.services.ui.ShowMessage(ExpandMarkup(markup), ui::kOkOnly, ui::kProgramTitle);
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

void CreatePartition(App& app) {
  PartitionModel& m = app.model;
  if (m.UsedCount == kEntries) {
    WarningBeep(app.services.machine);
    app.services.ui.ShowMessage("Es können maximal nur 4" + LineBreak + "Partitionen angelegt werden.",
                       ui::kOkOnly, ui::kProgramTitle);
    return;
  }
  const int row = SelectedRowIndex(app);
  if (row < 0 || row >= static_cast<int>(m.Rows.size()) ||
      m.Rows[row].kind != ListRow::Kind::Free) {
    NoFreeAreaSelectedBox(app);
    return;
  }
  const std::int64_t gapLength = m.Rows[row].gapLength;
  const std::int64_t gapStart = m.Rows[row].gapStart;
  const int heads = m.Heads, sectors = m.SectorsPerTrack;

  m.NewSizeMB = static_cast<double>(gapLength) / kSectorsPerMB;
  ui::Form sizer = MakeSizer(app, [=](double mb) {
    return PlanNewEntry(heads, sectors, gapStart, gapLength, mb).has_value();
  });
  app.services.ui.ShowModal(sizer);
  if (sizer.result != kSizerAccepted || !(m.NewSizeMB > 0)) return;
  const std::optional<NewEntryPlan> plan =
      PlanNewEntry(heads, sectors, gapStart, gapLength, m.NewSizeMB);
  if (!plan) return;

  const SectorView table(m.MbrImage.data());
  int slot = -1;
  for (int i = 0; i < kEntries && slot < 0; ++i)
    if (!table.InUse(i)) slot = i;
  if (slot < 0) return;

  table.SetStatus(slot, 0);
  table.SetType(slot, static_cast<std::uint8_t>(m.NewType));
  table.SetStartChs(slot, plan->startChs);
  table.SetEndChs(slot, plan->endChs);
  table.SetStartLba(slot, plan->start);
  table.SetSectorCount(slot, plan->count);
  WriteMbrImage(app);

  // No old boot sector is to remain at the start of the new partition.
  // A CHS address reaches its first sector below cylinder 1024; beyond,
  // the cylinder bits would wrap into another area, so the sector goes by
  // its LBA where the extensions are there, and stays unwritten where not.
  std::array<std::uint8_t, kSectorSize> fill;
  fill.fill(kFillByte);
  DiskStatus status = 0;
  if (plan->firstCylinder < kCylinderLimit)
    status = app.services.disk.WriteSectors(kHardDisk, plan->firstHead,
                                   static_cast<int>(plan->firstCylinder), plan->firstSector, 1,
                                   fill.data());
  else if (m.ExtensionsPresent)
    status = app.services.disk.ExtendedWriteSectors(kHardDisk, plan->start, 1, fill.data());
  if (status != 0) DiskWriteFailed(app.services.ui, app.services.machine);
  RefreshDiskView(app);
  m.TableChanged = true;
}

void DeletePartition(App& app) {
  const int k = SelectedEntry(app);
  if (k == 0) return;
  WarningBeep(app.services.machine);
  const int answer = app.services.ui.ShowMessage(
      "Sind Sie sicher, daß Sie die ausgewählte" + LineBreak + "Partition löschen wollen?",
      ui::kYesNo + ui::kDefaultButton2, ui::kProgramTitle);
  if (answer != ui::kResultYes) return;
  SectorView(app.model.MbrImage.data()).ClearEntry(k - 1);
  WriteMbrImage(app);
  RefreshDiskView(app);
  app.model.TableChanged = true;
}

void SetActivePartition(App& app) {
  const int k = SelectedEntry(app);
  if (k == 0) return;
  const SectorView table(app.model.MbrImage.data());
  for (int i = 0; i < kEntries; ++i) {
    if (i == k - 1) {
      table.SetStatus(i, bootmgr::kPartActive);
      table.SetType(i, RevealType(table.Type(i)));
    } else {
      table.SetStatus(i, 0);
    }
  }
  WriteMbrImage(app);
  RefreshDiskView(app);
}

namespace {

void SwitchHidden(App& app, bool hide) {
  const int k = SelectedEntry(app);
  if (k == 0) return;
  const SectorView table(app.model.MbrImage.data());
  std::uint8_t t = table.Type(k - 1);
  if (!IsHideableType(t)) {
    ShowBox(app,
            "Nur Partitionen der Typen FAT, NTFS und HPFS können\\nversteckt werden.\\n\\n"
            "Der von Ihnen gewählte Eintrag gehört nicht dazu.");
    return;
  }
  if (hide) {
    if (IsHiddenType(t)) {
      ShowBox(app, "Diese Partition ist bereits ausgeblendet.");
      return;
    }
    if (t == 0x05 || t == 0x0F) {
      ShowBox(app,
              "Wichtiger Hinweis:\\n\\nSie haben soeben eine erweiterte Partition versteckt!\\n\\n"
              "Das bedeutet, dass auch alle eventuell darin enthaltenen\\nlogischen Laufwerke ab "
              "sofort ausgeblendet sind.\\n\\n"
              "Um wieder auf die logischen Laufwerke zugreifen zu können,\\nmüssen Sie also "
              "zuvor erst wieder die erweiterte Partition\\neinblenden.");
    }
    t = static_cast<std::uint8_t>(t | kHiddenBit);
  } else {
    if (IsVisibleType(t)) {
      ShowBox(app, "Diese Partition ist bereits eingeblendet.");
      return;
    }
    t = static_cast<std::uint8_t>(t & ~kHiddenBit);
  }
  table.SetType(k - 1, t);
  WriteMbrImage(app);
  RefreshDiskView(app);
}

}  // namespace

void HidePartition(App& app) { SwitchHidden(app, true); }
void UnhidePartition(App& app) { SwitchHidden(app, false); }

void MoveEntry(App& app, MoveDirection direction) {
  const int k = SelectedEntry(app);
  if (k == 0) return;
  const bool up = direction == MoveDirection::TowardsSlot1;
  if ((up && k == 1) || (!up && k == kEntries)) {
    ConsoleBell(app);
    return;
  }
  const int row = SelectedRowIndex(app);
  // The table as it is on the disk: a change held only in memory (a
  // corrected signature) is not carried into this write.
  std::array<std::uint8_t, kSectorSize> sector{};
  if (app.services.disk.ReadSectors(kHardDisk, 0, 0, 1, 1, sector.data()) != 0)
    DiskReadFailed(app.services.ui, app.services.machine);
  SectorView(sector.data()).SwapEntries(k - 1, up ? k - 2 : k);
  if (app.services.disk.WriteSectors(kHardDisk, 0, 0, 1, 1, sector.data()) != 0)
    DiskWriteFailed(app.services.ui, app.services.machine);
  RefreshDiskView(app);
  // The rows are in disk order and no start moved: the same row shows the
  // same partition under its new slot number.
  app.mainForm("PartLst", 0).listIndex = row;
}

}  // namespace varno
