// sfdisk as an independent reader: a scripted run of creates, deletes,
// moves, activations and hiding on real image files, and after every step
// the table sfdisk reads must be the one our list shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "app/app.h"
#include "app/partition_ops.h"
#include "bootmgr/sector_view.h"
#include "platform/disk_open.h"
#include "platform/processes.h"
#include "disk_test_files.h"
#include "program_rig.h"
#include "scripted_ui.h"

namespace varno {
namespace {

using test::ScratchDir;
using test::ScriptedUi;

struct SfdiskEntry {
  std::uint32_t start = 0, size = 0;
  int type = 0;
  bool bootable = false;
};

// Slot -> entry as `sfdisk --dump` prints it (the device name ends in the
// slot number).
std::map<int, SfdiskEntry> SfdiskDump(const std::string& image, std::string& raw) {
  std::string errors;
  const int code = RunProcess({"sfdisk", "--dump", image}, &raw, &errors);
  EXPECT_EQ(code, 0) << errors;
  std::map<int, SfdiskEntry> out;
  const std::regex line(R"((\d+) : start=\s*(\d+), size=\s*(\d+), type=([0-9a-fA-F]+)(, bootable)?)");
  std::istringstream in(raw);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    SfdiskEntry e;
    e.start = static_cast<std::uint32_t>(std::stoul(m[2]));
    e.size = static_cast<std::uint32_t>(std::stoul(m[3]));
    e.type = std::stoi(m[4], nullptr, 16);
    e.bootable = m[5].matched;
    out[std::stoi(m[1])] = e;
  }
  return out;
}

// The list's columns for the types and sizes the runs below make, written
// out by hand. Sizes: sectors * 512 bytes in MByte (2^20) or GByte (2^30)
// with three decimals, right-aligned in 15 characters and cut to the first
// 12, then a blank.
const std::map<int, std::string> kTypeColumn = {
    {0x06, "FAT16 >32M      "},
    {0x16, "Vstk. FAT16 >32M"},
    {0x63, "Unix,Mach       "},
    {0x07, "HPFS, NTFS      "},
};
const std::map<std::uint32_t, std::string> kSizeColumn = {
    {16002, "    7,813 MB "},     // 1 cylinder of 255 x 63 less the first track
    {16065, "    7,844 MB "},     // 1 cylinder of 255 x 63: 8225280 bytes
    {32067, "   15,658 MB "},     // 2 cylinders of 255 x 63 less the first track
    {192780, "   94,131 MB "},    // 12 cylinders of 255 x 63
    {16868187, "    8,043 GB "},  // 1050 cylinders of 255 x 63 less the first track
    {21168, "   10,336 MB "},     // 21 cylinders of 16 x 63
    {24129, "   11,782 MB "},     // 24 cylinders of 16 x 63 less the first track
    {30240, "   14,766 MB "},     // 30 cylinders of 16 x 63: 15482880 bytes
    {40257, "   19,657 MB "},     // 40 cylinders of 16 x 63 less the first track
};

// The row the list must show for what sfdisk read in a slot.
std::string ExpectedRow(int slot, const SfdiskEntry& e) {
  const auto type = kTypeColumn.find(e.type);
  const auto size = kSizeColumn.find(e.size);
  EXPECT_NE(type, kTypeColumn.end()) << "no worked example for type " << e.type;
  EXPECT_NE(size, kSizeColumn.end()) << "no worked example for " << e.size << " sectors";
  if (type == kTypeColumn.end() || size == kSizeColumn.end()) return "?";
  return std::string(e.bootable ? "A" : "\u2022") + "│" + std::to_string(slot) + "│" +
         type->second + "│" + size->second;
}

// The sectors each create of the scripted run must get on a geometry,
// worked out by hand: the request in sectors (MB * 2048), down to whole
// cylinders; at the disk start the partition ends on a cylinder boundary
// and begins behind the first track.
struct CreatedSizes {
  std::uint32_t first20, then10_5, then15, atStart12;
};

class Run {
 public:
  Run(const std::string& image, std::optional<DiskGeometry> geometry,
      BiosMode bios = BiosMode::NoExtensions)
      : image_(image) {
    DiskRequest request;
    request.path = image;
    request.geometry = geometry;
    request.bios = bios;
    opened_ = OpenDisk(request);
    if (!opened_.ok()) ADD_FAILURE() << opened_.error;
    program_ = std::make_unique<test::ProgramOver<>>(*opened_.disk);
    program_->Prepare();
  }

  App& app() { return program_->app; }
  ScriptedUi& ui() { return program_->ui; }
  const std::vector<ListRow>& rows() const { return program_->app.model.Rows; }

  int FreeRow(int nth = 0) const {
    for (int i = 0; i < static_cast<int>(rows().size()); ++i)
      if (rows()[i].kind == ListRow::Kind::Free && nth-- == 0) return i;
    return -1;
  }
  int RowOf(int slot) const {
    for (int i = 0; i < static_cast<int>(rows().size()); ++i)
      if (rows()[i].kind == ListRow::Kind::Partition && rows()[i].entry == slot) return i;
    return -1;
  }

  // Creates a partition in a free area; sfdisk must then read one of
  // `sectors` sectors at the area's start.
  void Create(int freeRow, const std::string& size, std::uint32_t sectors, int typeRow = -1) {
    const int row = FreeRow(freeRow);
    ASSERT_GE(row, 0);
    const std::int64_t start = rows()[row].gapStart;
    test::Choose(app().mainForm, "PartLst", 0, row);
    ui().modalScripts["Sizer"].push_back([=](ui::Form& f) {
      test::Type(f, "Eingabe", size);
      if (typeRow >= 0) test::Choose(f, "PartSysList", typeRow);
      test::Click(f, "Btn", 0);
    });
    DispatchButton(app(), 0);
    std::string raw;
    bool found = false;
    for (const auto& [slot, e] : SfdiskDump(image_, raw))
      if (e.start == start) {
        found = true;
        EXPECT_EQ(e.size, sectors) << size << " MB at " << start << "\n" << raw;
      }
    EXPECT_TRUE(found) << "no partition at " << start << "\n" << raw;
  }
  // A size the dialog refuses: the box, then Abbruch.
  void CreateRefused(int freeRow, const std::string& size) {
    test::Choose(app().mainForm, "PartLst", 0, FreeRow(freeRow));
    ui().modalScripts["Sizer"].push_back([=, this](ui::Form& f) {
      test::Type(f, "Eingabe", size);
      ui().answers.push_back(ui::kResultOk);
      test::Click(f, "Btn", 0);
      EXPECT_EQ(ui().messages.back().text, "Kein gültiger Wert!");
      EXPECT_FALSE(f.unloaded);
      test::Click(f, "Btn", 1);
    });
    DispatchButton(app(), 0);
  }
  void OnSlot(int slot, int button, int answer = 0) {
    test::Choose(app().mainForm, "PartLst", 0, RowOf(slot));
    if (answer) ui().answers.push_back(answer);
    DispatchButton(app(), button);
  }

  // Our list against sfdisk's reading of the disk.
  void Agree(const std::string& step) {
    SCOPED_TRACE(step);
    std::string raw;
    const std::map<int, SfdiskEntry> theirs = SfdiskDump(image_, raw);
    SCOPED_TRACE(raw);
    const PartitionModel& m = app().model;
    EXPECT_EQ(static_cast<int>(theirs.size()), m.UsedCount);
    // What the program read is what sfdisk reads.
    for (const auto& [slot, e] : theirs) {
      SCOPED_TRACE(testing::Message() << "slot " << slot);
      EXPECT_EQ(m.EntryStart(slot), e.start);
      EXPECT_EQ(m.EntryCount(slot), e.size);
      EXPECT_EQ(m.EntryType(slot), e.type);
      EXPECT_EQ(m.Sector().IsActive(slot - 1), e.bootable);
    }
    std::int64_t end = m.SectorsPerTrack;  // where the previous row ended
    for (const ListRow& row : rows()) {
      if (row.kind == ListRow::Kind::Free) {
        EXPECT_EQ(row.gapStart, end);
        end = row.gapStart + row.gapLength;
      } else if (row.kind == ListRow::Kind::Partition) {
        ASSERT_EQ(theirs.count(row.entry), 1u) << "slot " << row.entry;
        const SfdiskEntry& e = theirs.at(row.entry);
        EXPECT_EQ(e.start, end) << "disk order, no gap unlisted";
        EXPECT_EQ(row.text, ExpectedRow(row.entry, e));
        end = std::int64_t{e.start} + e.size;
      }
    }
    EXPECT_EQ(end, m.TotalSectors) << "the list reaches the disk's end";
    // Within the disk, cylinder-aligned ends, CHS end = last LBA.
    for (const auto& [slot, e] : theirs) {
      EXPECT_LE(std::int64_t{e.start} + e.size, m.TotalSectors) << slot;
      EXPECT_EQ((std::int64_t{e.start} + e.size) % m.CylinderSize(), 0) << slot;
    }
  }

 private:
  std::string image_;
  OpenedDisk opened_;
  std::unique_ptr<test::ProgramOver<>> program_;
};

void ScriptedSequence(const DiskGeometry& g, const CreatedSizes& sizes) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string image = dir.File("disk.img");
  const std::uint64_t sectors = std::uint64_t{static_cast<std::uint16_t>(g.Cylinders)} * g.Heads * g.SectorsPerTrack;
  ASSERT_TRUE(test::MakeSparseFile(image, sectors * 512));
  // An empty DOS table with its signature, written by sfdisk itself.
  std::string out, err;
  {
    const std::string script = dir.File("label.txt");
    std::ofstream(script) << "label: dos\n";
    ASSERT_EQ(RunProcess({"sh", "-c", "sfdisk -q --no-reread --no-tell-kernel \"$1\" < \"$2\"",
                          "sh", image, script},
                         &out, &err),
              0)
        << err;
  }
  Run run(image, g);
  ASSERT_TRUE(run.ui().messages.empty()) << "a table with its signature asks nothing";
  run.Agree("empty");
  run.Create(0, "20", sizes.first20);
  run.Agree("create 20 MB at the disk start");
  run.Create(0, "10,5", sizes.then10_5, 39);  // 63h
  run.Agree("create 10,5 MB behind it");
  run.Create(0, "1.5", sizes.then15);  // 15 MB
  run.Agree("create 15 MB");
  run.OnSlot(2, 2);
  run.Agree("activate slot 2");
  run.OnSlot(1, 10);
  run.Agree("move slot 1 down");
  run.OnSlot(2, 1, ui::kResultYes);
  run.Agree("delete slot 2");
  run.OnSlot(3, 9);
  run.Agree("move slot 3 up into the empty slot 2");
  run.OnSlot(2, 11);
  run.Agree("hide slot 2");
  run.Create(0, "12", sizes.atStart12);
  run.Agree("create 12 MB in the gap left by the delete");
  run.CreateRefused(0, "1000000");
  run.Agree("a refused size changes nothing");
  run.OnSlot(2, 12);
  run.Agree("unhide slot 2");
  run.OnSlot(3, 2);
  run.Agree("activate slot 3, slot 1 no longer");
  run.OnSlot(3, 10);
  run.Agree("move slot 3 down");
  run.OnSlot(1, 1, ui::kResultYes);
  run.Agree("delete slot 1");
  EXPECT_EQ(run.app().model.UsedCount, 2);
  EXPECT_TRUE(run.app().model.TableChanged);
}

// A disk larger than CHS reaches (9 GB, 255 x 63, with the extensions): a
// partition created beyond cylinder 1023 gets its first sector, all 57h,
// at its exact first LBA, and no other sector of the image changes but
// the table's.
void CreateBeyondCylinder1023() {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string image = dir.File("large.img");
  constexpr std::uint32_t kCyl = 255 * 63;
  ASSERT_TRUE(test::MakeSparseFile(image, 1100ull * kCyl * 512));
  // Partition 1 up to cylinder 1050, the loader area and a few sectors
  // around the places a wrong address would hit.
  std::vector<std::uint8_t> mbr(512);
  for (std::size_t i = 0; i < bootmgr::kMbrPartitionTable; ++i) mbr[i] = static_cast<std::uint8_t>(i * 13 + 1);
  bootmgr::SectorView(mbr.data()).SetType(0, 0x07);
  bootmgr::SectorView(mbr.data()).SetStartLba(0, 63);
  bootmgr::SectorView(mbr.data()).SetSectorCount(0, 1050 * kCyl - 63);
  bootmgr::SectorView(mbr.data()).SetBootSignature();
  ASSERT_TRUE(test::WriteAt(image, 0, mbr));
  const std::uint64_t first = 1050ull * kCyl;
  const std::uint64_t wrapped = first - 1024ull * kCyl;  // inside partition 1
  const std::uint64_t last = 1100ull * kCyl - 1;
  for (const std::uint64_t lba : {wrapped, first - 1, first + 1, first + kCyl, last})
    ASSERT_TRUE(
        test::WriteAt(image, lba * 512, test::Pattern(512, static_cast<std::uint8_t>(lba))));
  const auto before = test::NonZeroSectors(image);
  ASSERT_EQ(before.size(), 6u);

  Run run(image, std::nullopt, BiosMode::Modern);
  ASSERT_TRUE(run.app().model.ExtensionsPresent);
  ASSERT_EQ(run.app().model.Cylinders, 1023);
  ASSERT_EQ(run.app().model.TotalSectors, 1100 * kCyl);
  run.Agree("partition 1 only");
  run.Create(0, "100", 192780);  // 12 cylinders of 255 x 63
  run.Agree("100 MB at cylinder 1050");

  auto after = test::NonZeroSectors(image);
  ASSERT_EQ(after.count(first), 1u) << "the first sector is written";
  EXPECT_EQ(after[first], std::vector<std::uint8_t>(512, 0x57));
  const std::vector<std::uint8_t> table = after[0];
  EXPECT_TRUE(std::equal(mbr.begin(), mbr.begin() + bootmgr::kMbrPartitionTable, table.begin()))
      << "the loader area of sector 1 stays";
  const bootmgr::ConstSectorView t(table.data());
  EXPECT_EQ(t.StartLba(1), first);
  EXPECT_EQ(t.SectorCount(1), 12u * kCyl);
  EXPECT_EQ(t.StartChs(1), bootmgr::Chs::Pack(1050 - 1024, 0, 1));
  after.erase(first);
  after.erase(0);
  auto others = before;
  others.erase(0);
  EXPECT_EQ(after, others) << "no other sector changed";
}

TEST(PartitionsReadBySfdisk, BeyondCylinder1023TheFirstSectorIsTheExactLba) {
  CreateBeyondCylinder1023();
}

TEST(PartitionsReadBySfdisk, On255HeadsAnd63Sectors) {
  // 20 MB = 40960 sectors: 63 + 40960 reaches 2 cylinders of 16065; 10,5 MB
  // = 21504 and 15 MB = 30720 sectors are 1 cylinder; 12 MB at the start,
  // 63 + 24576, 1 cylinder.
  ScriptedSequence(DiskGeometry{40, 255, 63}, {2 * 16065 - 63, 16065, 16065, 16065 - 63});
}

TEST(PartitionsReadBySfdisk, On16HeadsAnd63Sectors) {
  // Cylinders of 1008: (63 + 40960) / 1008 = 40, 21504 / 1008 = 21,
  // 30720 / 1008 = 30, (63 + 24576) / 1008 = 24.
  ScriptedSequence(DiskGeometry{200, 16, 63}, {40 * 1008 - 63, 21 * 1008, 30 * 1008, 24 * 1008 - 63});
}

// A geometry that names more sectors than the disk holds (a 100-sector
// image rounded up to a cylinder of 16 x 63, 64 MiB given 1024 x 255 x 63
// by hand) with the classic BIOS calls and with the extensions: the free
// areas end at the disk's end, the size proposed fills what is there, and
// the partition made of it is one sfdisk finds inside the disk; where no
// cylinder fits, nothing is made.
TEST(PartitionsReadBySfdisk, AGeometryLargerThanTheDiskEndsWhereTheDiskDoes) {
  struct Case {
    const char* what;
    std::uint64_t sectors;
    std::optional<DiskGeometry> geometry;
    std::uint32_t made;  // the partition's sectors, 0 for none
  };
  const Case cases[] = {
      {"100 sectors", 100, std::nullopt, 0},
      {"64 MiB as 1024 x 255 x 63", 131072, DiskGeometry{1024, 255, 63}, 8 * 16065 - 63},
  };
  for (const Case& c : cases) {
    for (const BiosMode bios : {BiosMode::NoExtensions, BiosMode::Modern}) {
      SCOPED_TRACE(std::string(c.what) + (bios == BiosMode::Modern ? ", extensions" : ""));
      ScratchDir dir;
      const std::string image = dir.File("small.img");
      ASSERT_TRUE(test::MakeSparseFile(image, c.sectors * 512));
      std::vector<std::uint8_t> mbr(512, 0);
      bootmgr::SectorView(mbr.data()).SetBootSignature();
      ASSERT_TRUE(test::WriteAt(image, 0, mbr));
      varno::Run run(image, c.geometry, bios);  // (inside a test, Run is the test's own)
      const PartitionModel& m = run.app().model;
      EXPECT_LE(m.TotalSectors, static_cast<std::int64_t>(c.sectors));
      for (const ListRow& row : run.rows()) {
        if (row.kind != ListRow::Kind::Free) continue;
        EXPECT_LE(row.gapStart + row.gapLength, static_cast<std::int64_t>(c.sectors));
      }
      const int row = run.FreeRow();
      if (row < 0) {  // the extensions' geometry of 100 sectors: one track of 63
        EXPECT_EQ(c.made, 0u);
        continue;
      }
      test::Choose(run.app().mainForm, "PartLst", 0, row);
      run.ui().modalScripts["Sizer"].push_back([&](ui::Form& f) {
        if (c.made == 0) run.ui().answers.push_back(ui::kResultOk);  // no cylinder fits
        test::Click(f, "Btn", 0);
        if (!f.unloaded) test::Click(f, "Btn", 1);
      });
      DispatchButton(run.app(), 0);
      std::string raw;
      const std::map<int, SfdiskEntry> table = SfdiskDump(image, raw);
      if (c.made == 0) {
        EXPECT_TRUE(table.empty()) << raw;
        EXPECT_EQ(test::ReadAt(image, 0, 512), mbr);
        continue;
      }
      ASSERT_EQ(table.size(), 1u) << raw;
      const SfdiskEntry& e = table.begin()->second;
      EXPECT_EQ(e.start, 63u);
      EXPECT_EQ(e.size, c.made);
      EXPECT_LE(std::uint64_t{e.start} + e.size, c.sectors);
    }
  }
}

}  // namespace
}  // namespace varno
