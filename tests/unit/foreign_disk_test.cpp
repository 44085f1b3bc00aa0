// Disks that are not a plain, consistent DOS table, made here with sfdisk,
// sgdisk (where installed) and mkfs.fat, or edited by hand, and opened as
// the program opens them: a GUID table, a hybrid of both, a GPT header
// behind a DOS table, a file system without a table, and tables whose
// entries nest, overlap or reach past the end of the disk. Every writing
// operation is run on each of them; no byte that the plain DOS table does
// not give it may change.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/partition_ops.h"
#include "app/read_only.h"
#include "base/markup.h"
#include "bootmgr/sector_view.h"
#include "dialogs/fatal.h"
#include "disk/disk_layout.h"
#include "disk/logical_drives.h"
#include "platform/disk_open.h"
#include "platform/floppy.h"
#include "platform/processes.h"
#include "disk_test_files.h"
#include "install_rig.h"
#include "loop_device.h"
#include "program_rig.h"
#include "scripted_ui.h"

namespace varno {
namespace {

using test::Bytes;
using test::ScratchDir;

constexpr std::uint64_t kImageBytes = 16ull << 20;  // 32768 sectors

// Boxes without a queued answer get their first button (Ja, OK).
class AnsweringUi : public test::ScriptedUi {
 public:
  int ShowMessage(const std::string& text, int style, const std::string& title) override {
    if (answers.empty()) answers.push_back(FirstButton(style));
    return ScriptedUi::ShowMessage(text, style, title);
  }
};

class ReportingMachine : public test::RecordingMachine {
 public:
  std::vector<std::string> reports;
  void Report(const std::string& line) override { reports.push_back(line); }
};

using Program = test::ProgramOver<AnsweringUi, ReportingMachine>;

bool Run(const std::vector<std::string>& argv) { return RunProcess(argv) == 0; }

// sfdisk with a script (on its standard input, through the shell).
bool Sfdisk(const std::string& image, const std::string& script, const std::string& options = "") {
  const std::string file = image + ".script";
  test::WriteHostFile(file, Bytes(script.begin(), script.end()));
  const std::string command = "sfdisk -q --no-reread --no-tell-kernel " + options + " '" + image +
                              "' < '" + file + "' >/dev/null 2>&1";
  const bool ok = std::system(command.c_str()) == 0;
  ::unlink(file.c_str());
  return ok;
}

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// An ISO 9660 image of one small file made by xorriso with these options,
// written over the start of the image (which keeps its size).
bool Xorriso(const std::string& image, std::vector<std::string> options) {
  const std::string tree = image + ".tree", iso = image + ".iso";
  std::filesystem::create_directories(tree);
  test::WriteHostFile(tree + "/README", Bytes(100, 'x'));
  std::vector<std::string> argv = {"xorriso", "-as", "mkisofs", "-quiet", "-o", iso};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(tree);
  const bool made = RunProcess(argv, nullptr, nullptr) == 0;
  std::filesystem::remove_all(tree);
  const bool ok = made && test::WriteAt(image, 0, test::ReadHostFile(iso));
  ::unlink(iso.c_str());
  return ok;
}

void PutEntry(const std::string& image, int slot, std::uint8_t type, std::uint32_t start,
              std::uint32_t count) {
  Bytes mbr = test::ReadAt(image, 0, 512);
  test::PutEntry(mbr.data(), slot, 0, type, start, count);
  test::PutSignature(mbr.data());
  ASSERT_TRUE(test::WriteAt(image, 0, mbr));
}

struct DiskKind {
  std::string name;
  // Makes the image; false when it could not be made.
  std::function<bool(const std::string&)> make;
  DiskLayout layout;
};

const std::string kGptScript = "label: gpt\nstart=2048, size=8192, type=L\n";

std::vector<DiskKind> Kinds() {
  return {
      {"pure GPT (sfdisk)", [](const std::string& img) { return Sfdisk(img, kGptScript); },
       DiskLayout::GptOrHybrid},
      {"pure GPT (sgdisk)",
       [](const std::string& img) {
         return Run({"sgdisk", "-n", "1:2048:+4M", "-t", "1:8300", img});
       },
       DiskLayout::GptOrHybrid},
      // An EEh entry over the GPT's own sectors beside a DOS entry for the
      // same partition, written into sector 1 by hand.
      {"hybrid MBR",
       [](const std::string& img) {
         if (!Sfdisk(img, kGptScript)) return false;
         Bytes mbr(512, 0);
         test::PutEntry(mbr.data(), 1, 0, 0xEE, 1, 2047);
         test::PutEntry(mbr.data(), 2, 0x80, 0x0C, 2048, 8192);
         test::PutSignature(mbr.data());
         return test::WriteAt(img, 0, mbr);
       },
       DiskLayout::GptOrHybrid},
      // The protective entry overwritten with a DOS one: the header at LBA 1
      // still says GPT.
      {"GPT header, no EEh",
       [](const std::string& img) {
         if (!Sfdisk(img, kGptScript)) return false;
         Bytes mbr(512, 0);
         test::PutEntry(mbr.data(), 1, 0, 0x83, 2048, 8192);
         test::PutSignature(mbr.data());
         return test::WriteAt(img, 0, mbr);
       },
       DiskLayout::StaleGpt},
      {"superfloppy (mkfs.fat)",
       [](const std::string& img) { return Run({"mkfs.fat", "-F", "16", img}); },
       DiskLayout::NoTable},
      // Entry 2 lies inside entry 1.
      {"nested entries",
       [](const std::string& img) {
         if (!Sfdisk(img, "label: dos\nstart=2048, size=16384, type=83\n")) return false;
         PutEntry(img, 2, 0x06, 4096, 2048);
         return true;
       },
       DiskLayout::PlainDosTable},
      // Entry 2 starts beyond the last sector.
      {"entry past the end",
       [](const std::string& img) {
         if (!Sfdisk(img, "label: dos\nstart=2048, size=4096, type=83\n")) return false;
         PutEntry(img, 2, 0x06, 40000, 5000);
         return true;
       },
       DiskLayout::PlainDosTable},
      // A GPT relabelled by sfdisk without wiping: the header at LBA 1
      // stays valid behind a DOS table without an EEh entry.
      {"stale GPT (sfdisk --wipe never)",
       [](const std::string& img) {
         return Sfdisk(img, kGptScript) &&
                Sfdisk(img, "label: dos\nstart=2048, size=8192, type=83\n", "--wipe never");
       },
       DiskLayout::StaleGpt},
      // An ISO 9660 image with a DOS table for USB sticks, copied onto a
      // larger disk: the table leaves free areas behind the image.
      {"ISO 9660 hybrid (xorriso)",
       [](const std::string& img) { return Xorriso(img, {"-partition_offset", "16"}); },
       DiskLayout::TableBesideContent},
      {"ISO 9660 plain (xorriso)", [](const std::string& img) { return Xorriso(img, {}); },
       DiskLayout::NoTable},
      // A logical drive whose EBR gives it more sectors than its extended
      // entry holds: it reaches into what lies behind the entry.
      {"logical drive past its extended entry",
       [](const std::string& img) {
         if (!Sfdisk(img, "label: dos\nstart=2048, size=8192, type=5\nstart=4096, size=2048, "
                          "type=83\n"))
           return false;
         Bytes ebr = test::ReadAt(img, 2048 * 512ull, 512);
         test::PutEntry(ebr.data(), 1, 0, 0x83, 2048, 12000);  // to 16096, the entry ends at 10240
         return test::WriteAt(img, 2048 * 512ull, ebr);
       },
       DiskLayout::PlainDosTable},
      // Entry 2 begins inside entry 1 and ends behind it.
      {"two overlapping",
       [](const std::string& img) {
         if (!Sfdisk(img, "label: dos\nstart=2048, size=8192, type=83\n")) return false;
         PutEntry(img, 2, 0x06, 8192, 8192);
         return true;
       },
       DiskLayout::PlainDosTable},
  };
}

// A writing operation as the user starts it from the main window.
struct Operation {
  std::string name;
  int button;
  bool onFreeArea;  // selects the first free area, else the first partition row
};

const Operation kOperations[] = {
    {"new", 0, true},       {"delete", 1, false},  {"activate", 2, false},
    {"install", 3, false},  {"remove", 4, false},  {"configuration", 5, false},
    {"move up", 9, false},  {"move down", 10, false}, {"hide", 11, false},
    {"unhide", 12, false},
};

// The sectors of the used entries and of the logical drives in their EBR
// chains, as [first, end) intervals.
std::vector<std::pair<std::int64_t, std::int64_t>> Entries(const DiskPicture& p) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (int k = 1; k <= 4; ++k)
    if (p.EntryType(k) != 0)
      out.push_back({p.EntryStart(k), std::int64_t{p.EntryStart(k)} + p.EntryCount(k)});
  for (const ExtendedDrives& e : p.Logical)
    for (const LogicalDrive& d : e.chain.drives)
      out.push_back({static_cast<std::int64_t>(d.start), static_cast<std::int64_t>(d.start + d.sectors)});
  return out;
}

struct Opened {
  OpenedDisk disk;
  std::unique_ptr<Program> program;
  std::unique_ptr<Floppy> floppy;
};

std::unique_ptr<Opened> Open(const std::string& image, const std::string& floppyDir) {
  auto o = std::make_unique<Opened>();
  DiskRequest request;
  request.path = image;
  o->disk = OpenDisk(request);
  if (!o->disk.ok()) {
    ADD_FAILURE() << o->disk.error;
    return nullptr;
  }
  o->program = std::make_unique<Program>(*o->disk.disk);
  o->floppy = OpenFloppy(floppyDir);
  o->program->app.services.floppy = o->floppy.get();
  return o;
}

// Runs the operation on a fresh copy of the disk kind; checks what it may
// change.
void RunOn(const DiskKind& kind, const std::string& pristine, const Operation& op,
           const ScratchDir& dir, int& cells) {
  SCOPED_TRACE(kind.name + " x " + op.name);
  const std::string image = dir.File("disk.img");
  test::WriteHostFile(image, test::ReadHostFile(pristine));
  const std::string floppy = dir.File("A");
  std::filesystem::remove_all(floppy);
  std::filesystem::create_directory(floppy);
  const Bytes before = test::ReadHostFile(image);

  auto o = Open(image, floppy);
  ASSERT_TRUE(o);
  App& app = o->program->app;
  AnsweringUi& ui = o->program->ui;
  PrepareMainWindow(app);
  ASSERT_EQ(app.model.kind, kind.layout);
  const DiskPicture picture = app.model;

  // The free areas: behind the track, inside the disk, outside every entry.
  std::set<std::int64_t> freeSectors;
  for (const ListRow& row : picture.Rows) {
    if (row.kind != ListRow::Kind::Free) continue;
    EXPECT_GE(row.gapStart, picture.SectorsPerTrack);
    EXPECT_LE(row.gapStart + row.gapLength, picture.TotalSectors);
    for (const auto& [first, end] : Entries(picture))
      EXPECT_TRUE(row.gapStart + row.gapLength <= first || row.gapStart >= end)
          << "free area at " << row.gapStart << " overlaps the entry at " << first;
    for (std::int64_t s = row.gapStart; s < row.gapStart + row.gapLength; ++s) freeSectors.insert(s);
  }

  int rowIndex = -1;
  for (std::size_t i = 0; i < picture.Rows.size() && rowIndex < 0; ++i)
    if (picture.Rows[i].kind == (op.onFreeArea ? ListRow::Kind::Free : ListRow::Kind::Partition))
      rowIndex = static_cast<int>(i);
  if (rowIndex >= 0) test::Choose(app.mainForm, "PartLst", 0, rowIndex);
  ui.modalScripts["Sizer"].push_back([](ui::Form& f) { test::Click(f, "Btn", 0); });
  ui.modalScripts["ConfTuev"].push_back([](ui::Form& f) { test::Click(f, "Btn", 0); });
  const int code = test::EndCode([&] { DispatchButton(app, op.button); });
  const std::vector<test::ShownMessage> messages = ui.messages;
  const std::vector<std::string> events = ui.events;
  o.reset();  // closes the disk
  const Bytes after = test::ReadHostFile(image);
  ASSERT_EQ(after.size(), before.size());
  ++cells;

  if (kind.layout != DiskLayout::PlainDosTable) {
    // Refused at once: one box, nothing asked, nothing written.
    EXPECT_TRUE(after == before) << "the image changed";
    EXPECT_EQ(code, -1000);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, ExpandMarkup(LayoutRefusal(picture)));
    EXPECT_EQ(messages[0].style, ui::kOkOnly + ui::kCritical);
    EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                             [](const std::string& e) { return e.rfind("modal:", 0) == 0; }))
        << "a dialog opened";
    return;
  }
  // An inconsistent DOS table: sector 1 (the track for the install), and
  // for a new partition the free area it was made in; nothing else.
  for (std::size_t lba = 0; lba * 512 < before.size(); ++lba) {
    if (lba == 0 || (op.button == 3 && lba < 17)) continue;
    if (op.button == 0 && freeSectors.count(static_cast<std::int64_t>(lba))) continue;
    if (!std::equal(before.begin() + lba * 512, before.begin() + (lba + 1) * 512,
                    after.begin() + lba * 512)) {
      ADD_FAILURE() << "sector " << lba << " changed";
      break;
    }
  }
}

TEST(ForeignDisk, EveryWritingOperationOnEveryKindOfDisk) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  int cells = 0, rows = 0, skipped = 0;
  for (const DiskKind& kind : Kinds()) {
    const std::string pristine = dir.File("pristine.img");
    ::unlink(pristine.c_str());
    ASSERT_TRUE(test::MakeSparseFile(pristine, kImageBytes));
    // Only the sgdisk row may be left out (sgdisk is not always there).
    // Only a row whose tool is not installed may be left out.
    const char* tool = kind.name.find("sgdisk") != std::string::npos    ? "sgdisk"
                       : kind.name.find("xorriso") != std::string::npos ? "xorriso"
                                                                        : nullptr;
    if (tool && !HaveProgram(tool)) {
      std::printf("%-24s skipped (%s missing)\n", kind.name.c_str(), tool);
      ++skipped;
      continue;
    }
    ASSERT_TRUE(kind.make(pristine)) << kind.name << ": the image could not be made";
    ++rows;
    for (const Operation& op : kOperations) RunOn(kind, pristine, op, dir, cells);
  }
  std::printf("disk kinds x writing operations: %d x %zu = %d runs\n", rows,
              std::size(kOperations), cells);
  EXPECT_EQ(rows + skipped, static_cast<int>(Kinds().size()));
}

// The status pane says why such a disk is only shown, and "/FASTINST"
// ends with code 1 and a line for stderr.
TEST(ForeignDisk, StatusLineAndFastInstall) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* kind;
    const char* status;
    const char* report;
  };
  const Case cases[] = {
      {"pure GPT (sfdisk)", "■ Die Platte ist mit GPT eingeteilt und wird nur angezeigt.",
       "GUID partition table"},
      {"superfloppy (mkfs.fat)",
       "■ Die Platte hat keine DOS-Partitionstabelle und wird nur angezeigt.",
       "no DOS partition table"},
      {"stale GPT (sfdisk --wipe never)",
       "■ Hinter der DOS-Partitionstabelle steht noch ein GPT-Kopf; die Platte wird nur "
       "angezeigt.",
       "a GPT header remains in the second sector"},
      {"ISO 9660 hybrid (xorriso)",
       "■ Die Platte enthält neben der DOS-Partitionstabelle ein Dateisystem (iso9660) und wird "
       "nur angezeigt.",
       "signature of the whole disk (iso9660) beside its DOS partition table"},
      {"ISO 9660 plain (xorriso)",
       "■ Die Platte enthält ein Dateisystem (iso9660) und keine Partitionstabelle.",
       "no DOS partition table but a signature of the whole disk (iso9660)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<DiskKind> kinds = Kinds();
    const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                   [&](const DiskKind& k) { return k.name == c.kind; });
    ASSERT_NE(kind, kinds.end());
    if (kind->name.find("xorriso") != std::string::npos && !HaveProgram("xorriso")) continue;
    const std::string image = dir.File("k.img");
    ::unlink(image.c_str());
    ASSERT_TRUE(test::MakeSparseFile(image, kImageBytes));
    ASSERT_TRUE(kind->make(image));
    const Bytes before = test::ReadHostFile(image);
    {
      auto o = Open(image, dir.File("A"));
      ASSERT_TRUE(o);
      PrepareMainWindow(o->program->app);
      EXPECT_NE(o->program->app.mainForm("Status").text.find(std::string(c.status) + LineBreak),
                std::string::npos)
          << o->program->app.mainForm("Status").text;
    }
    auto o = Open(image, dir.File("A"));
    ASSERT_TRUE(o);
    App& app = o->program->app;
    app.CommandLine = "/FASTINST";
    EXPECT_EQ(test::EndCode([&] { RunProgram(app); }), 1);
    ASSERT_EQ(o->program->machine.reports.size(), 1u);
    EXPECT_EQ(o->program->machine.reports[0].rfind("varno: /FASTINST refused: ", 0), 0u);
    EXPECT_NE(o->program->machine.reports[0].find(c.report), std::string::npos);
    o.reset();
    EXPECT_TRUE(test::ReadHostFile(image) == before);
  }
}

// GPT readers take a header only with its signature and a matching CRC.
TEST(ForeignDisk, GptHeaderNeedsItsSignatureAndCrc) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string image = dir.File("g.img");
  ASSERT_TRUE(test::MakeSparseFile(image, kImageBytes));
  ASSERT_TRUE(Sfdisk(image, kGptScript));
  const Bytes header = test::ReadAt(image, 512, 512);
  EXPECT_TRUE(IsGptHeader(header.data(), 512));
  EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0xCBF43926u);
  const DiskContent none;
  Bytes dosMbr(512, 0);
  test::PutEntry(dosMbr.data(), 1, 0, 0x83, 2048, 8192);
  test::PutSignature(dosMbr.data());
  EXPECT_EQ(ClassifyDisk(dosMbr.data(), header.data(), none), DiskLayout::StaleGpt);
  const Bytes wiped(512, 0);  // the protective MBR zeroed: the GUID table is the disk's
  EXPECT_EQ(ClassifyDisk(wiped.data(), header.data(), none), DiskLayout::GptOrHybrid);
  for (std::size_t at : {0u, 7u, 20u, 90u}) {  // signature, CRC-covered fields
    Bytes broken = header;
    broken[at] ^= 0x01;
    EXPECT_FALSE(IsGptHeader(broken.data(), 512)) << "byte " << at;
    EXPECT_EQ(ClassifyDisk(dosMbr.data(), broken.data(), none), DiskLayout::PlainDosTable);
  }
  Bytes oversized = header;
  oversized[12] = 0x04, oversized[13] = 0x02;  // header size 516 > the sector
  EXPECT_FALSE(IsGptHeader(oversized.data(), 512));
  EXPECT_EQ(ClassifyDisk(dosMbr.data(), nullptr, none), DiskLayout::PlainDosTable);
}

// A loop device with 4 KiB logical sectors is refused when it is opened.
TEST(ForeignDisk, FourKilobyteSectorsAreRefusedAtOpen) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string image = dir.File("4k.img");
  ASSERT_TRUE(test::MakeSparseFile(image, kImageBytes));
  ASSERT_TRUE(Sfdisk(image, "label: dos\nstart=256, size=1024, type=83\n"));
  const Bytes before = test::ReadHostFile(image);
  test::LoopDevice loop(image, 4096);
  if (!loop.ok()) GTEST_SKIP() << "no loop device with 4 KiB sectors here";
  for (const bool readOnly : {false, true}) {
    DiskRequest request;
    request.path = loop.path();
    request.readOnly = readOnly;
    const OpenedDisk opened = OpenDisk(request);
    EXPECT_FALSE(opened.ok());
    EXPECT_NE(opened.error.find("logical sectors of 4096 bytes"), std::string::npos)
        << opened.error;
  }
  test::LoopDevice plain(image);
  ASSERT_TRUE(plain.ok());
  DiskRequest request;
  request.path = plain.path();
  EXPECT_TRUE(OpenDisk(request).ok()) << "512-byte sectors are fine";
  EXPECT_TRUE(test::ReadHostFile(image) == before);
}

// Deleting an extended entry names the logical drives that go with it, as
// the EBR chain that sfdisk wrote gives them; a chain that loops says
// "mindestens". Answering Nein writes nothing.
TEST(ForeignDisk, DeletingAnExtendedEntryCountsItsLogicalDrives) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* what;
    std::string script;
    bool loop;  // the last EBR's link points back to the first
    std::string line;
  };
  const std::string extended = "label: dos\nstart=2048, size=20480, type=5\n";
  const Case cases[] = {
      {"three drives",
       extended + "start=4096, size=2048, type=83\nstart=8192, size=2048, type=83\n"
                  "start=12288, size=2048, type=6\n",
       false, "Mit ihr gehen auch 3 darin enthaltene logische Laufwerke verloren."},
      {"one drive", extended + "start=4096, size=2048, type=83\n", false,
       "Mit ihr geht auch das darin enthaltene logische Laufwerk verloren."},
      {"looping chain",
       extended + "start=4096, size=2048, type=83\nstart=8192, size=2048, type=83\n", true,
       "Mit ihr gehen auch mindestens 2 darin enthaltene logische Laufwerke verloren."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = dir.File("x.img");
    ::unlink(image.c_str());
    ASSERT_TRUE(test::MakeSparseFile(image, kImageBytes));
    ASSERT_TRUE(Sfdisk(image, c.script));
    if (c.loop) {
      // The second EBR: its link (entry 2) back to the extended start.
      const std::uint32_t ebr1 = 2048;
      Bytes first = test::ReadAt(image, ebr1 * 512ull, 512);
      const std::uint32_t ebr2 = ebr1 + bootmgr::ConstSectorView(first.data()).StartLba(1);
      Bytes second = test::ReadAt(image, ebr2 * 512ull, 512);
      test::PutEntry(second.data(), 2, 0, 0x05, 1, 100);  // 1 sector behind the extended start
      // ... where a copy of the first EBR links on to the second again.
      Bytes loopBack = first;
      test::PutEntry(loopBack.data(), 1, 0, 0, 0, 0);
      ASSERT_TRUE(test::WriteAt(image, ebr2 * 512ull, second));
      ASSERT_TRUE(test::WriteAt(image, (ebr1 + 1) * 512ull, loopBack));
    }
    const Bytes before = test::ReadHostFile(image);
    auto o = Open(image, dir.File("A"));
    ASSERT_TRUE(o);
    App& app = o->program->app;
    PrepareMainWindow(app);
    int row = -1;
    for (std::size_t i = 0; i < app.model.Rows.size(); ++i)
      if (app.model.Rows[i].kind == ListRow::Kind::Partition) row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    test::Choose(app.mainForm, "PartLst", 0, row);
    o->program->ui.answers = {ui::kResultNo};
    DispatchButton(app, 1);
    ASSERT_EQ(o->program->ui.messages.size(), 1u);
    EXPECT_EQ(o->program->ui.messages[0].text,
              "Sind Sie sicher, daß Sie die ausgewählte" + LineBreak +
                  "Partition löschen wollen?" + LineBreak + c.line);
    o.reset();
    EXPECT_TRUE(test::ReadHostFile(image) == before);
  }
}

}  // namespace
}  // namespace varno
