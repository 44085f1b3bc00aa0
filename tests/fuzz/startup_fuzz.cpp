// Start-up and the main window over any sector 1 and 2, geometry and size:
// PrepareMainWindow, the start parameter, then a script of button presses
// on chosen rows with message boxes answered from the input, optionally one
// failing write. After every step:
//   - no write outside the track (cylinder 0, head 0), except the first
//     sector of a partition that a create added;
//   - the partition table changed only as the pressed operation may change it;
//   - "complete" (the installation's message, or /FASTINST ending with 0)
//     only for a complete track;
//   - after a refresh, the rows, status pane and buttons agree with the disk.
#include <set>

#include "app/app.h"
#include "disk/type_catalogue.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "trackops/track_plans.h"
#include "fake_disk.h"
#include "fuzz_support.h"
#include "program_rig.h"
#include "base/program_end.h"

namespace varno::fuzz {
namespace {

namespace bm = bootmgr;
using test::FakeDisk;

constexpr int kEntries = static_cast<int>(bm::kPartitionEntryCount);
const std::string kComplete = "Installation ist vollständig.";

using Table = std::array<std::uint8_t, bm::kPartitionEntryCount * bm::kPartitionEntrySize>;

Table TableOf(const FakeDisk& disk) {
  const auto s = disk.ReadLba(0);
  Table t;
  std::copy_n(s.begin() + bm::kMbrPartitionTable, t.size(), t.begin());
  return t;
}
const std::uint8_t* Entry(const Table& t, int i) { return t.data() + i * bm::kPartitionEntrySize; }
bool SameEntry(const Table& a, const Table& b, int i) {
  return std::equal(Entry(a, i), Entry(a, i) + bm::kPartitionEntrySize, Entry(b, i));
}
// Entries equal except the bytes in mask (offsets inside the entry).
bool SameBut(const Table& a, const Table& b, int i, std::initializer_list<int> mask) {
  for (int o = 0; o < static_cast<int>(bm::kPartitionEntrySize); ++o) {
    if (std::find(mask.begin(), mask.end(), o) != mask.end()) continue;
    if (Entry(a, i)[o] != Entry(b, i)[o]) return false;
  }
  return true;
}

bool CompleteTrack(const FakeDisk& disk) {
  const auto s1 = disk.ReadLba(0);
  if (!bm::ConstSectorView(s1.data()).HasManagerSignature()) return false;
  Bytes run;
  for (int d = 3; d <= static_cast<int>(bm::kBootTrackSectors); ++d) {
    const auto s = disk.ReadLba(d - 1);
    run.insert(run.end(), s.begin(), s.end());
  }
  Bytes want = PaddedScreenBlock();
  const Bytes main = PaddedMainImage();
  want.insert(want.end(), main.begin(), main.end());
  return run == want;
}

// The table after pressing button (on entry k, 0 = no partition row) may
// differ from the one before only as that operation changes it.
void CheckTableChange(int button, int k, const Table& before, const Table& after) {
  if (before == after) return;
  const int i = k - 1;
  switch (button) {
    case 0: {  // create: one entry that was free
      int changed = 0;
      for (int e = 0; e < kEntries; ++e)
        if (!SameEntry(before, after, e)) {
          FUZZ_CHECK(Entry(before, e)[bm::kPartType] == 0, "create overwrote a used entry");
          ++changed;
        }
      FUZZ_CHECK(changed == 1, "create changed more than one entry");
      return;
    }
    case 1:  // delete: the selected entry, cleared
      FUZZ_CHECK(k > 0, "delete without a selected partition changed the table");
      for (int e = 0; e < kEntries; ++e)
        if (e != i) FUZZ_CHECK(SameEntry(before, after, e), "delete changed another entry");
      for (int o = 0; o < static_cast<int>(bm::kPartitionEntrySize); ++o)
        FUZZ_CHECK(Entry(after, i)[o] == 0, "delete left bytes of the entry");
      return;
    case 2:  // activate: status bytes, and the selected entry's type revealed
      FUZZ_CHECK(k > 0, "activate without a selected partition changed the table");
      for (int e = 0; e < kEntries; ++e) {
        FUZZ_CHECK(SameBut(before, after, e, {bm::kPartStatus, bm::kPartType}),
                   "activate changed more than status and type");
        if (e != i) FUZZ_CHECK(Entry(before, e)[bm::kPartType] == Entry(after, e)[bm::kPartType],
                               "activate changed the type of another entry");
      }
      FUZZ_CHECK(Entry(after, i)[bm::kPartType] == RevealType(Entry(before, i)[bm::kPartType]),
                 "activate: the type is not the revealed one");
      return;
    case 11:
    case 12:  // hide / unhide: bit 10h of the selected entry's type
      FUZZ_CHECK(k > 0, "hide/unhide without a selected partition changed the table");
      for (int e = 0; e < kEntries; ++e)
        if (e != i) FUZZ_CHECK(SameEntry(before, after, e), "hide/unhide changed another entry");
      FUZZ_CHECK(SameBut(before, after, i, {bm::kPartType}), "hide/unhide changed more than the type");
      FUZZ_CHECK((Entry(before, i)[bm::kPartType] ^ Entry(after, i)[bm::kPartType]) == 0x10,
                 "hide/unhide changed other type bits");
      return;
    case 9:
    case 10: {  // move: the selected entry and its neighbour swapped
      FUZZ_CHECK(k > 0, "move without a selected partition changed the table");
      const int j = button == 9 ? i - 1 : i + 1;
      FUZZ_CHECK(j >= 0 && j < kEntries, "move past the first or last slot");
      Table swapped = before;
      std::swap_ranges(swapped.begin() + i * bm::kPartitionEntrySize,
                       swapped.begin() + (i + 1) * bm::kPartitionEntrySize,
                       swapped.begin() + j * bm::kPartitionEntrySize);
      FUZZ_CHECK(swapped == after, "move did more than swap two entries");
      return;
    }
    case 4:  // removal: hidden types revealed, nothing else
      for (int e = 0; e < kEntries; ++e) {
        FUZZ_CHECK(SameBut(before, after, e, {bm::kPartType}), "removal changed more than types");
        FUZZ_CHECK(Entry(after, e)[bm::kPartType] == RevealType(Entry(before, e)[bm::kPartType]),
                   "removal: a type is not the revealed one");
      }
      return;
    default:
      FUZZ_CHECK(false, "an operation that keeps the table changed it");
  }
}

// The rows, status pane and buttons after a refresh, against the disk.
void CheckView(App& app, const FakeDisk& disk) {
  const auto s1 = disk.ReadLba(0);
  const bool installed = bm::ConstSectorView(s1.data()).HasManagerSignature();
  const ui::Form& f = app.mainForm;
  FUZZ_CHECK(f("Btn", 3).enabled == !installed, "Installieren does not follow the disk");
  // ... and the removal for an installation that did not get to sector 1.
  FUZZ_CHECK(f("Btn", 4).enabled == (installed || InterruptedInstall(app.model)),
             "Entfernen does not follow the disk");
  FUZZ_CHECK((f("Status").text.find("ist nicht installiert") != std::string::npos) == !installed,
             "the status pane does not say what the disk holds");
  const PartitionModel& m = app.model;
  FUZZ_CHECK(std::equal(s1.begin(), s1.begin() + bm::kMbrBootSignature, m.MbrImage.begin()),
             "the model's sector 1 is not the disk's");
  int used = 0;
  for (int e = 0; e < kEntries; ++e) used += m.Sector().InUse(e);
  FUZZ_CHECK(m.UsedCount == used, "UsedCount");
  FUZZ_CHECK(f("Btn", 0).enabled == (used != kEntries), "Neu does not follow the table");
  FUZZ_CHECK(f("Btn", 1).enabled == (used != 0), "Löschen does not follow the table");
  std::set<int> entries;
  for (const ListRow& row : m.Rows) {
    if (row.kind == ListRow::Kind::Partition) {
      FUZZ_CHECK(row.entry >= 1 && row.entry <= kEntries && m.Sector().InUse(row.entry - 1),
                 "a partition row for an unused entry");
      FUZZ_CHECK(entries.insert(row.entry).second, "an entry shown twice");
    } else if (row.kind == ListRow::Kind::Free) {
      // A gap ends at the disk end or at the next partition (which may lie
      // beyond the end the BIOS reports).
      const std::int64_t end = row.gapStart + row.gapLength;
      bool atPartition = false;
      for (int e = 0; e < kEntries; ++e)
        atPartition = atPartition || (m.Sector().InUse(e) && m.Sector().StartLba(e) == end);
      FUZZ_CHECK(row.gapLength > 0 && row.gapStart >= 0 &&
                     (end <= std::max<std::int64_t>(m.TotalSectors, 0) || atPartition),
                 "a free row outside the disk");
    }
  }
  FUZZ_CHECK(static_cast<int>(entries.size()) == used, "not every used entry has a row");
  FUZZ_CHECK(f("PartLst", 0).items.size() == m.Rows.size(), "list items and rows differ");
}

// Every stored write inside the track, or the first sector of a created
// partition.
void CheckWrites(const FakeDisk& disk, const std::set<std::uint64_t>& createdStarts) {
  const std::uint64_t track = static_cast<std::uint64_t>(disk.geometry.SectorsPerTrack);
  for (const auto& [lba, count] : disk.WriteLog())
    if (lba + count > track)
      FUZZ_CHECK(count == 1 && createdStarts.count(lba), "a write outside the track");
}

constexpr int kButtons[] = {-1, 0, 1, 2, 3, 4, 9, 10, 11, 12};

}  // namespace

VARNO_FUZZ_TARGET(Startup) {
  Input in(data, size);
  const int cylinders = 1 + in.Le16() % 1024;
  const int heads = 1 + in.Byte();
  const int sectors = 1 + in.Byte() % 63;
  const BiosMode mode = static_cast<BiosMode>(in.Byte() % 3);
  const std::uint8_t flags = in.Byte();
  const std::uint32_t total = in.Le32();
  FakeDisk disk(cylinders, heads, sectors,
                (flags & 1) ? std::max<std::uint32_t>(total, 1) : 0, mode);
  disk.SetSector(0, in.Take(kSectorSize));
  disk.SetSector(1, in.Take(kSectorSize));
  if ((flags & 2) && sectors >= static_cast<int>(bm::kBootTrackSectors)) {
    // The manager's images behind it, as an installation leaves them.
    Bytes images = PaddedScreenBlock();
    const Bytes main = PaddedMainImage();
    images.insert(images.end(), main.begin(), main.end());
    for (std::size_t d = 0; d * kSectorSize < images.size(); ++d)
      disk.SetSector(2 + d, Bytes(images.begin() + d * kSectorSize,
                                  images.begin() + (d + 1) * kSectorSize));
  }
  if (flags & 4) {
    const std::uint8_t k = in.Byte();
    disk.failWriteRequest[1 + k % 8] = {kStatusTimeout, (k & 0x80) != 0};
  }

  test::ProgramOver<FuzzUi, test::QuietMachine> program(disk, in);
  App& app = program.app;
  const FuzzUi& ui = program.ui;
  MemFloppy floppy;
  app.services.floppy = &floppy;
  if (flags & 8) app.CommandLine = "/FASTINST";

  std::set<std::uint64_t> createdStarts;
  bool refreshed = false;
  try {
    PrepareMainWindow(app);
    refreshed = true;
    CheckView(app, disk);
    const Table first = TableOf(disk);
    MainWindowShown(app);
    CheckTableChange(-1, 0, first, TableOf(disk));
    for (int step = 0; step < 8 && !in.Empty(); ++step) {
      const int button = kButtons[in.Byte() % std::size(kButtons)];
      ui::Form& f = app.mainForm;
      ui::Control& list = f("PartLst", 0);
      int k = 0;
      if (list.ListCount() > 0) {
        const int row = in.Byte() % list.ListCount();
        ui::user::Choose(f, list, row);
        if (row < static_cast<int>(app.model.Rows.size()) &&
            app.model.Rows[row].kind == ListRow::Kind::Partition)
          k = app.model.Rows[row].entry;
      }
      const Table before = TableOf(disk);
      const std::size_t shown = ui.messages.size();
      if (button < 0) {
        RefreshDiskView(app);
        FUZZ_CHECK(TableOf(disk) == before, "a refresh changed the table");
      } else {
        if (!ui::user::Click(f, f("Btn", button))) continue;  // disabled
        const Table after = TableOf(disk);
        CheckTableChange(button, k, before, after);
        if (button == 0)
          for (int e = 0; e < kEntries; ++e)
            if (!SameEntry(before, after, e))
              createdStarts.insert(bm::ConstSectorView(disk.ReadLba(0).data()).StartLba(e));
      }
      for (std::size_t m = shown; m < ui.messages.size(); ++m)
        if (ui.messages[m] == kComplete)
          FUZZ_CHECK(CompleteTrack(disk), "complete reported for an incomplete track");
      CheckWrites(disk, createdStarts);
      CheckView(app, disk);
    }
  } catch (const ProgramEnd& end) {
    if (app.FastInstall && end.code == 0)
      FUZZ_CHECK(CompleteTrack(disk) || !refreshed, "/FASTINST ended with 0 on an incomplete track");
  }
  CheckWrites(disk, createdStarts);
  return 0;
}

}  // namespace varno::fuzz
