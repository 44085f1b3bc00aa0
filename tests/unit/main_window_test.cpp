/*
 * Runs the program's main window, its start and its end against a fake disk, a scripted user and a
 * recording machine. A test writes a partition table into the fake sector 1, calls Prepare or
 * RunProgram, and then compares the model, the controls, the boxes shown and the count of disk
 * writes. Answers to boxes must be queued before the call that shows them. EndCode turns the end
 * of the program into a number, with -1000 when the call simply returned. The pure helpers for
 * sizes, types and CHS values are checked directly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/app.h"
#include "base/text.h"
#include "disk/type_catalogue.h"
#include "dialogs/version.h"
#include "dialogs/fatal.h"
#include "disk/disk_picture.h"
#include "fake_disk.h"
#include "program_rig.h"
#include "scripted_ui.h"
#include "bootmgr/images.h"
#include "dialogs/admin_login.h"
#include "trackops/track_plans.h"

namespace varno {
namespace {

using test::EndCode;
using test::FakeDisk;
using test::PutEntry;
using test::PutSignature;
using test::RecordingMachine;
using test::ScriptedUi;

// One disk, its services and an App over them.
struct Rig : test::ProgramRig<> {
  // The default geometry gives 519 * 128 * 63 = 4185216 sectors, about 1.996 GB. With a total of 0
  // the disk is as large as its geometry; a larger total makes the extended parameters report more
  // than the classic ones can.
  explicit Rig(int c = 519, int h = 128, int s = 63, std::int64_t total = 0)
      : ProgramRig(FakeDisk(c, h, s, total)) {}

  // Points into the fake disk itself, so bytes written here before Prepare are what the program
  // reads.
  std::uint8_t* mbr() { return disk.Sector(0); }
  // A disk with extensions whose classic parameters (08h) fail, or whose
  // extended parameters (48h) answer with that status.
  void FailParameters(bool classic, DiskStatus extendedStatus) {
    // Modern mode makes the program ask for the extended parameters as well, so that
    // extendedStatus takes effect.
    disk.mode = BiosMode::Modern;
    if (classic) {
      // The geometry stays believable and just the status and the carry flag report the error, so
      // the program has to look at them and not at the values.
      DriveParameters p = ParametersFor(disk.geometry);
      p.status = 0x01;
      p.carry = true;
      disk.parameters = p;
    }
    disk.extendedStatus = extendedStatus;
  }
  std::vector<std::string> RowTexts() { return app.mainForm(kPartLst).items; }
  bool Enabled(int i) { return app.mainForm(kButtons[i]).enabled; }
};

TEST(FormatSize, UnitsAndSeparators) {
  struct Case { double bytes; const char* german; const char* other; };
  // Bytes are kept up to and including 1024, and KByte begins at 1025: 1025 / 1024 = 1.00098,
  // shown as 1,001. The step to MByte differs, for exactly 1048576 is already 1,000 MByte. The
  // separator alone tells the two languages apart.
  const Case cases[] = {
      {512, "512,000 Byte", "512.000 Byte"},
      {1024, "1024,000 Byte", "1024.000 Byte"},
      {1025, "1,001 KByte", "1.001 KByte"},
      {1536, "1,500 KByte", "1.500 KByte"},
      {1048576, "1,000 MByte", "1.000 MByte"},
      {3.0 * 1073741824, "3,000 GByte", "3.000 GByte"},
      {1099511627776.0, "1,000 TByte", "1.000 TByte"},
      {0, "0,000 Byte", "0.000 Byte"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatSize(c.bytes, ','), c.german) << c.bytes;
    EXPECT_EQ(FormatSize(c.bytes, '.'), c.other) << c.bytes;
  }
  // The list's column: right-aligned in 15, cut to 12, one blank.
  EXPECT_EQ(SizeColumn(2048, ','), "    1,000 MB ");
  // The column is given sectors, not bytes: 1 sector is 512 bytes, and 2048 sectors are 1 MB. Its
  // units are shorter than those of FormatSize.
  EXPECT_EQ(SizeColumn(1, ','), "   512,000 B ");
}

TEST(TypeCatalogue, FirstMatchAndNameColumn) {
  EXPECT_EQ(TypeCatalogue().size(), 75u);  // 74 rows and the end row
  EXPECT_EQ(TypeCatalogue().back().id, -1);
  struct Case { int id; const char* column; };
  // The column has a fixed 16 characters, so short names are padded with blanks. An id without a
  // row is shown in decimal with three digits: 0x0D becomes 013 and 0x99 becomes 153.
  const Case cases[] = {
      {0x0A, "OS/2 BootManager"}, {0x83, "Linux           "}, {0x0B, "FAT32           "},
      {0x0C, "FAT32           "}, {0x1B, "Versteckte FAT32"}, {0x1C, "Versteckte FAT32"},
      {0x63, "Unix,Mach       "}, {0xDB, "CP/M            "}, {0xE3, "DOS read-only   "},
      {0x99, "ID 153 unbekannt"}, {0x0D, "ID 013 unbekannt"}, {0x13, "ID 019 unbekannt"},
      {0x20, "ID 032 unbekannt"},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeColumn(c.id), c.column) << std::hex << c.id;
}

TEST(TypeCatalogue, HidingPredicates) {
  // Hiding a type sets bit 10h, so 0x07 becomes 0x17 and revealing clears it again. HideType must
  // leave a hidden type alone, or hiding twice would not be the same as hiding once.
  for (int t : {0x01, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0x0F}) {
    EXPECT_TRUE(IsVisibleType(t)) << t;
    EXPECT_TRUE(IsHiddenType(t | 0x10)) << t;
    EXPECT_EQ(RevealType(t | 0x10), t);
    EXPECT_EQ(HideType(t), t | 0x10);
    EXPECT_EQ(HideType(t | 0x10), t | 0x10) << "hidden stays hidden";
    EXPECT_EQ(TypeName(t | 0x10).has_value(), true) << "hidden counterpart named";
  }
  // Bit 10h alone does not make a type hidden: 0x12 and 0x13 carry it, but 0x02 and 0x03 are not
  // hideable types. Hiding and revealing must both leave such ids as they are, or an entry would
  // change its type.
  for (int t : {0x83, 0x0A, 0x12, 0x13, 0x10, 0x00}) {
    EXPECT_FALSE(IsHideableType(t)) << t;
    EXPECT_EQ(RevealType(t), t);
    EXPECT_EQ(HideType(t), t);
  }
}

// The entries whose logical drives are listed and go with a deletion: the
// extended types, hidden or not; 85h has no hidden form.
TEST(TypeCatalogue, ExtendedTypes) {
  // The whole byte range is tried so that 0x95, which is 0x85 with bit 10h, is shown not to count.
  for (int t = 0; t < 256; ++t) {
    const bool extended = t == 0x05 || t == 0x0F || t == 0x85 || t == 0x15 || t == 0x1F;
    EXPECT_EQ(IsExtendedType(static_cast<std::uint8_t>(t)), extended) << std::hex << t;
  }
}

TEST(PackChs, TenCylinderBitsNothingClamped) {
  using bootmgr::Chs;
  // A CHS field holds ten cylinder bits: eight in the cylinder byte and the upper two in bits 6
  // and 7 of the sector byte. 1024 therefore wraps to 0 and 1025 to 1, instead of stopping at
  // 1023.
  EXPECT_EQ(Chs::Pack(1024, 0, 1).cylinder, 0);
  EXPECT_EQ(Chs::Pack(1024, 0, 1).sectorCyl & 0xC0, 0);
  const Chs p = Chs::Pack(1025, 254, 63);
  EXPECT_EQ(p.Cylinder(), 1);
  const Chs q = Chs::Pack(1023, 3, 17);
  EXPECT_EQ(q.Cylinder(), 1023);
  // The lower six bits must still hold the sector when both cylinder bits above them are set.
  EXPECT_EQ(q.sectorCyl & 0x3F, 17);
}

TEST(Geometry, ClassicExtendedAndOutdated) {
  struct Case {
    const char* what;
    int c, h, s;
    std::int64_t total;
    BiosMode mode;
    bool extensionsWithoutSignature;  // the check answers without AA55h
    std::int64_t totalSectors;
    bool extensionsPresent;
    const char* statusPart;  // found in the status pane
    bool note;               // the outdated-BIOS note
  };
  // 41943040 sectors divided by 255 * 63 = 16065 give 2610 whole cylinders; the remaining part
  // cylinder is not counted in TotalSectors. Where the extended geometry is zero or the extensions
  // do not count as present, the size falls back to 1023 cylinders.
  const Case cases[] = {
      {"extensions give the classic geometry", 519, 128, 63, 0, BiosMode::Modern, false,
       519LL * 128 * 63, true,
       "■ Die Festplatte hat eine Größe von 1,996 GByte (519 Spuren, 128 Köpfe und 63 Sektoren "
       "je Spur).\r",
       false},
      {"no extensions: classic size", 519, 128, 63, 0, BiosMode::NoExtensions, false,
       519LL * 128 * 63, false, "1,996 GByte (519 Spuren, 128 Köpfe und 63 Sektoren", false},
      {"extensions with a valid geometry cover the whole disk", 1023, 255, 63, 41943040,
       BiosMode::Modern, false, 2610LL * 255 * 63, true, "(2610 Spuren, 255 Köpfe", false},
      {"extensions with zero geometry: classic values", 1023, 255, 63, 41943040,
       BiosMode::Outdated, false, 1023LL * 255 * 63, true,
       "■ Hinweis:\rDie erweiterten Parameter dieser Platte konnten aufgrund eines veralteten "
       "BIOS nicht gelesen werden.Die Angaben",
       true},
      {"extensions check without AA55h counts as none", 1023, 255, 63, 41943040,
       BiosMode::Outdated, true, 1023LL * 255 * 63, false, "(1023 Spuren, 255 Köpfe", false},
  };
  for (const Case& c : cases) {
    Rig r(c.c, c.h, c.s, c.total);
    r.disk.mode = c.mode;
    if (c.extensionsWithoutSignature) r.disk.extensions = ExtensionsAnswer{false, 0x55AA, 0x21, 1};
    // With a valid signature the refresh has no question to ask, so the case needs no scripted
    // answer.
    PutSignature(r.mbr());
    r.Prepare();
    // Cylinders keeps the classic value even where the extensions report more: the third case has
    // 1023 here, while TotalSectors is built from 2610.
    EXPECT_EQ(r.app.model.Cylinders, c.c) << c.what;
    EXPECT_EQ(r.app.model.TotalSectors, c.totalSectors) << c.what;
    EXPECT_EQ(r.app.model.ExtensionsPresent, c.extensionsPresent) << c.what;
    const std::string status = r.app.mainForm(kStatus).text;
    EXPECT_NE(status.find(c.statusPart), std::string::npos) << c.what << "\n" << status;
    EXPECT_EQ(status.find("Hinweis") != std::string::npos, c.note) << c.what << "\n" << status;
  }
}

TEST(Geometry, FatalWhenParametersCannotBeRead) {
  struct Case { bool classicFails; DiskStatus extendedStatus; const char* text; };
  // The code in the text is decimal, so status 0x80 appears as 128. A failure of the classic
  // parameters is reported without a code.
  const Case cases[] = {
      {true, 0, "Die Laufwerksparameter konnten nicht eingelesen werden.\r\rDas Programm wird "
                "daher abgebrochen."},
      {false, 1, "Die erweiterten Festplattenparameter konnten\rnicht ermittelt werden (Code "
                 "1).\r\rDas Programm wird daher abgebrochen."},
      {false, 0x80, "Die erweiterten Festplattenparameter konnten\rnicht ermittelt werden (Code "
                    "128).\r\rDas Programm wird daher abgebrochen."},
  };
  for (const Case& c : cases) {
    Rig r;
    r.FailParameters(c.classicFails, c.extendedStatus);
    // The listing's error line is made from the same text.
    EXPECT_EQ(FatalBoxText(PictureFailureMessage(ReadDiskPicture(r.service, ','))), c.text);
    // The critical box has one button, and the program ends with code 1 after it is answered.
    r.ui.answers = {ui::kResultOk};
    EXPECT_EQ(EndCode([&] { r.Prepare(); }), 1);
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_EQ(r.ui.messages[0].text, c.text);
    EXPECT_EQ(r.ui.messages[0].style, ui::kCritical);
    EXPECT_EQ(r.ui.messages[0].title, "VARNO 6.3");
    EXPECT_EQ(r.machine.tones.size(), 4u) << "error tone before the box";
    EXPECT_EQ(r.disk.writes, 0);
  }
}

TEST(DiskPicture, FailuresAreReturnedAndNothingIsShown) {
  using Failure = PictureRead::Failure;
  struct Case { const char* what; bool classicFails; DiskStatus extendedStatus; bool readFails;
                Failure failure; DiskStatus status; };
  // The status is filled for the extended parameters alone. The failed read of sector 1 answers
  // 0x80 and the failed classic call 0x01, yet both cases expect 0.
  const Case cases[] = {
      {"classic parameters", true, 0, false, Failure::DriveParameters, 0},
      {"extended parameters", false, 0x80, false, Failure::ExtendedParameters, 0x80},
      {"sector 1", false, 0, true, Failure::SectorRead, 0},
      {"none", false, 0, false, Failure::None, 0},
  };
  for (const Case& c : cases) {
    Rig r;
    r.FailParameters(c.classicFails, c.extendedStatus);
    // Lets writes succeed and makes each read fail with 0x80, while the parameter calls still
    // work, so the failure is pinned to the sector.
    if (c.readFails) r.disk.onTransfer = [](const FakeDisk::Transfer& t) { return t.write ? 0 : 0x80; };
    const PictureRead read = ReadDiskPicture(r.service, ',');
    EXPECT_EQ(read.failure, c.failure) << c.what;
    EXPECT_EQ(read.status, c.status) << c.what;
    // Reporting is left to the caller: the reader itself must not open a box, sound a tone or
    // write, since it also serves uses without a window.
    EXPECT_TRUE(r.ui.messages.empty()) << c.what;
    EXPECT_TRUE(r.machine.tones.empty()) << c.what;
    EXPECT_EQ(r.disk.writes, 0) << c.what;
  }
}

TEST(DiskPicture, IsWhatTheWindowShows) {
  Rig r;
  PutSignature(r.mbr());
  // The signature of another version: the manager counts as installed, but not as this version.
  std::memcpy(r.mbr() + 3, "VARNOTRK_V1.5.0", 15);
  PutEntry(r.mbr(), 2, 0x80, 0x07, 63, 20160);
  // The picture is read before Prepare, so the window's own refresh must arrive at the same rows
  // and sizes independently.
  const PictureRead read = ReadDiskPicture(r.service, ',');
  ASSERT_TRUE(read.ok());
  const DiskPicture& p = read.picture;
  EXPECT_EQ(p.kind, DiskLayout::PlainDosTable);
  EXPECT_TRUE(p.manager.installed);
  EXPECT_FALSE(p.manager.thisVersion);
  EXPECT_EQ(p.UsedCount, 1);
  EXPECT_EQ(std::memcmp(p.MbrImage.data(), r.mbr(), 512), 0);
  r.Prepare();
  const std::vector<std::string> shown = r.RowTexts();
  ASSERT_EQ(shown.size(), p.Rows.size());
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], p.Rows[i].text) << i;
  EXPECT_EQ(r.app.model.TotalSectors, p.TotalSectors);
  EXPECT_EQ(r.app.model.DiskSizeText, p.DiskSizeText);
}

// The picture keeps what the operations plan on: the first track as read
// in its one transfer, and the EBR chain of each extended entry.
TEST(DiskPicture, KeepsTheFirstTrackAndTheLogicalDrives) {
  Rig r;
  PutSignature(r.mbr());
  PutEntry(r.mbr(), 1, 0x80, 0x07, 63, 8001);
  // 63 * 128 = 8064 is the first sector of cylinder 1, and the first partition, 63 + 8001, ends
  // right before it.
  const std::uint32_t ext = 63 * 128;  // cylinder 1
  PutEntry(r.mbr(), 3, 0, 0x0F, ext, 20000);
  // Marks sectors 2 to 63 with their own number, so that a track stored in the wrong order or
  // shifted by a sector fails the comparison below. Sector numbers count from 1, indices on the
  // fake disk from 0.
  for (int d = 2; d <= 63; ++d) r.disk.Sector(d - 1)[5] = static_cast<std::uint8_t>(d);
  // Two EBRs: a drive each, the first linking to the second.
  PutEntry(r.disk.Sector(ext), 1, 0, 0x83, 1, 100);
  // The link is counted from the extended entry and leads to ext + 200. The drive there starts one
  // sector behind its own EBR, at ext + 201.
  PutEntry(r.disk.Sector(ext), 2, 0, 0x05, 200, 101);
  PutSignature(r.disk.Sector(ext));
  PutEntry(r.disk.Sector(ext + 200), 1, 0, 0x06, 1, 100);
  PutSignature(r.disk.Sector(ext + 200));

  const PictureRead read = ReadDiskPicture(r.service, ',');
  ASSERT_TRUE(read.ok());
  const DiskPicture& p = read.picture;
  ASSERT_EQ(p.FirstTrack.size(), 63u * 512);
  for (int d = 1; d <= 63; ++d)
    EXPECT_EQ(std::memcmp(p.TrackSector(d), r.disk.Sector(d - 1), 512), 0) << d;
  // The track has 63 sectors, so a number beyond it gives a null pointer and not an address behind
  // the buffer.
  EXPECT_EQ(p.TrackSector(64), nullptr);
  int trackReads = 0;
  // Counts the transfers that fetch the whole track at once. Exactly one is expected, so neither
  // sector 1 nor the later sectors may cause a second full read.
  for (const FakeDisk::Transfer& t : r.disk.log) trackReads += t.lba == 0 && t.count == 63;
  EXPECT_EQ(trackReads, 1);

  // A slot that is not an extended entry has no chain at all, which is told apart from a chain
  // without drives by the null pointer.
  EXPECT_EQ(p.LogicalDrives(1), nullptr);
  const LogicalChain* drives = p.LogicalDrives(3);
  ASSERT_NE(drives, nullptr);
  ASSERT_EQ(drives->drives.size(), 2u);
  EXPECT_EQ(drives->drives[0].start, ext + 1u);
  EXPECT_EQ(drives->drives[1].start, ext + 201u);
  EXPECT_EQ(drives->drives[1].type, 0x06);
  EXPECT_EQ(drives->problem, "");
}

TEST(Refresh, SignatureQuestionOnAllZeroMbr) {
  // An all-zero sector 1 has no signature. OK puts it into the model in memory, Cancel leaves it
  // out, and in both cases the listing goes on.
  for (int answer : {ui::kResultOk, ui::kResultCancel}) {
    Rig r;
    r.ui.answers = {answer};
    r.Prepare();
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_EQ(r.ui.messages[0].text,
              "Der Master Boot Sector hat keine gültige Signatur ($AA55).\rDieser Punkt wird "
              "von VARNO jetzt korrigiert.");
    EXPECT_EQ(r.ui.messages[0].style, ui::kOkCancel);
    EXPECT_EQ(r.app.model.HasSignature(), answer == ui::kResultOk);
    EXPECT_EQ(r.disk.writes, 0) << "the corrected signature is not written by the refresh";
    EXPECT_EQ(r.app.model.UsedCount, 0);
    const auto rows = r.app.model.Rows;
    // The list is filled up to nine rows: here one free row and eight empty ones. The free area
    // begins at sector 63, since the first track is not offered as free space.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].kind, ListRow::Kind::Free);
    EXPECT_EQ(rows[0].gapStart, 63);
    EXPECT_EQ(rows[0].gapLength, r.app.model.TotalSectors - 63);
    for (int i = 1; i < 9; ++i) EXPECT_EQ(rows[i].text, " │ │                │");
  }
}

TEST(Refresh, RowsInDiskOrderWithGaps) {
  Rig r;
  PutSignature(r.mbr());
  // Slot numbers and disk order differ on purpose: slot 3 lies first, then 1, then 4. PutEntry
  // takes slot, status, type, start and count.
  PutEntry(r.mbr(), 3, 0x80, 0x07, 64, 2048);     // first on disk, one free sector before
  PutEntry(r.mbr(), 1, 0x01, 0x83, 4096, 1024);   // status 01h: dot, not "A"
  PutEntry(r.mbr(), 4, 0x00, 0x99, 4096, 512);    // same start as slot 1: after it
  r.Prepare();
  const auto& rows = r.app.model.Rows;
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].text, " │ │Freier Speicher │   512,000 B ");
  EXPECT_EQ(rows[0].gapStart, 63);
  EXPECT_EQ(rows[0].gapLength, 1);
  EXPECT_EQ(rows[1].text, "A│3│HPFS, NTFS      │    1,000 MB ");
  EXPECT_EQ(rows[2].kind, ListRow::Kind::Free);  // 2112 .. 4095
  // A gap runs from the end of the entry before it to the start of the next: 64 + 2048 = 2112 up
  // to 4095, which makes 1984 sectors.
  EXPECT_EQ(rows[2].gapStart, 64 + 2048);
  EXPECT_EQ(rows[2].gapLength, 4096 - 2112);
  EXPECT_EQ(rows[3].text, "\u2022│1│Linux           │  512,000 KB ");
  // Slot 4 starts with slot 1 and lies inside it: no gap row between
  // them, and the free area begins behind slot 1, the longer one.
  EXPECT_EQ(rows[4].text, "\u2022│4│ID 153 unbekannt│  256,000 KB ");
  EXPECT_EQ(rows[4].entry, 4);
  EXPECT_EQ(rows[5].kind, ListRow::Kind::Free);
  EXPECT_EQ(rows[5].gapStart, 4096 + 1024);
  // Slot 1 ends at 4096 + 1024 = 5120 and slot 4 already at 4608. Taking the end of the last
  // listed entry would offer 512 sectors of slot 1 as free.
  EXPECT_EQ(rows[5].gapLength, r.app.model.TotalSectors - 5120);
  EXPECT_EQ(r.app.mainForm(kPartLst).items[1], rows[1].text);
  EXPECT_EQ(r.app.mainForm(kOrderList).items.size(), 3u);
  // The start is padded to ten digits so that sorting the items as text gives the same order as
  // sorting the numbers. The slot follows it, which places slot 1 before slot 4 at the equal start
  // 4096.
  EXPECT_EQ(r.app.mainForm(kOrderList).items[0].substr(0, 12), "0000000064 3");
  // Positions count from 1, and a position behind the last entry gives 0, which is no slot.
  EXPECT_EQ(EntryAtOrderPosition(r.app.mainForm, 1), 3);
  EXPECT_EQ(EntryAtOrderPosition(r.app.mainForm, 2), 1);
  EXPECT_EQ(EntryAtOrderPosition(r.app.mainForm, 3), 4);
  EXPECT_EQ(EntryAtOrderPosition(r.app.mainForm, 4), 0);
  // Each item of the list says which row it is: slot or free area.
  const ui::Control& list = r.app.mainForm(kPartLst);
  // Partitions carry their slot and area -1; free rows carry slot 0 and the number of the free
  // area, counted from 0 in disk order. Fillers have neither.
  struct Expected { ListRow::Kind kind; int slot, area; };
  const Expected expected[] = {{ListRow::Kind::Free, 0, 0},      {ListRow::Kind::Partition, 3, -1},
                               {ListRow::Kind::Free, 0, 1},      {ListRow::Kind::Partition, 1, -1},
                               {ListRow::Kind::Partition, 4, -1}, {ListRow::Kind::Free, 0, 2},
                               {ListRow::Kind::Filler, 0, -1}};
  for (int i = 0; i < 7; ++i) {
    const RowIdentity id = RowOfItemValue(list.ItemData(i));
    EXPECT_EQ(id.kind, expected[i].kind) << i;
    EXPECT_EQ(id.slot, expected[i].slot) << i;
    EXPECT_EQ(id.area, expected[i].area) << i;
  }
  EXPECT_EQ(r.app.mainForm(kHints[1]).text, "└>3 von 4 möglichen Partitionen sind");
}

TEST(Refresh, EntryAtTrackStartLeavesNoGap) {
  Rig r;
  PutSignature(r.mbr());
  // Sector 63 is the first one that can be free, so an entry starting there must not be preceded
  // by a row of length 0.
  PutEntry(r.mbr(), 1, 0x80, 0x06, 63, 1000);
  r.Prepare();
  EXPECT_EQ(r.app.model.Rows[0].kind, ListRow::Kind::Partition);
}

TEST(Refresh, OccupancyWords) {
  // The verb is singular for none and for one, and plural from two on.
  EXPECT_EQ(OccupancyText(0), "└>Keine von 4 möglichen Partitionen ist");
  EXPECT_EQ(OccupancyText(1), "└>1 von 4 möglichen Partitionen ist");
  EXPECT_EQ(OccupancyText(2), "└>2 von 4 möglichen Partitionen sind");
  EXPECT_EQ(OccupancyText(4), "└>4 von 4 möglichen Partitionen sind");
}

TEST(Refresh, ButtonStatesFollowTableAndBootManager) {
  struct Case {
    const char* what;
    int entries;             // used entries, filling the disk in quarters
    const char* signature;   // at 003h, or nullptr
    const char* enabled;     // Btn(0..12): 1 enabled, 0 disabled
    const char* occupancy;   // Hinweis(1), and Hinweis(2) after it
    const char* occupancyEnd;
  };
  // "└>Keine ... ist" is longer than its line: "ist" begins the next one.
  const char* belegt = "  belegt (A = Aktive Partition).";
  const char* istBelegt = "  ist belegt (A = Aktive Partition).";
  // Btn(0) goes off when the table is full, while Btn(1) and Btn(2) need at least one entry.
  // Btn(3), the installation, is on until a boot manager is found; then Btn(4) and Btn(5) take its
  // place. The others stay on in all four cases.
  const Case cases[] = {
      {"empty disk", 0, nullptr, "1001001111111", "└>Keine von 4 möglichen Partitionen", istBelegt},
      {"full table", 4, nullptr, "0111001111111", "└>4 von 4 möglichen Partitionen sind", belegt},
      {"installed", 0, "VARNOTRK_V1.6.0", "1000111111111", "└>Keine von 4 möglichen Partitionen",
       istBelegt},
      {"one entry", 1, nullptr, "1111001111111", "└>1 von 4 möglichen Partitionen ist", belegt},
  };
  for (const Case& c : cases) {
    Rig r(100, 16, 63);
    PutSignature(r.mbr());
    if (c.signature) std::memcpy(r.mbr() + 3, c.signature, 15);
    // 100 * 16 * 63 - 63 = 100737 sectors do not divide by four: a quarter is 25184, and the
    // fourth entry takes the one sector left over. Without it a free row would appear behind a
    // full table.
    const std::uint32_t quarter = (100 * 16 * 63 - 63) / 4;
    for (int k = 1; k <= c.entries; ++k)
      PutEntry(r.mbr(), k, k == 2 ? 0x80 : 0, 0x0C, 63 + (k - 1) * quarter,
               k == 4 ? 100 * 16 * 63 - 63 - 3 * quarter : quarter);
    r.Prepare();
    for (int i = 0; i < kButtonCount; ++i)
      EXPECT_EQ(r.Enabled(i), c.enabled[i] == '1') << c.what << ": Btn(" << i << ")";
    EXPECT_EQ(r.app.mainForm(kHints[1]).text, c.occupancy) << c.what;
    EXPECT_EQ(r.app.mainForm(kHints[2]).text, c.occupancyEnd) << c.what;
    for (int i : {0, 1, 2}) {  // one column, and every line fits
      EXPECT_EQ(r.app.mainForm(kHints[i]).left, 2);
      EXPECT_LE(ui::txt::CharCount(r.app.mainForm(kHints[i]).text), r.app.mainForm(kHints[i]).width);
    }
    int partitions = 0, fillers = 0;
    for (const ListRow& row : r.app.model.Rows) {
      partitions += row.kind == ListRow::Kind::Partition;
      fillers += row.kind == ListRow::Kind::Filler;
    }
    EXPECT_EQ(partitions, c.entries) << c.what;
    // Four partitions without a gap leave five of the nine rows as fillers.
    if (c.entries == 4) {
      EXPECT_EQ(fillers, 5) << c.what;
    }
    EXPECT_NE(r.app.mainForm(kStatus).text.find(c.signature ? "■ Das VARNO-Boot-Menü ist installiert. \r"
                                                            : "■ Das VARNO-Boot-Menü ist nicht installiert. \r"),
              std::string::npos)
        << c.what;
  }
}

TEST(Refresh, StatusPaneDiskCountAndClock) {
  // The ordinal "1." appears in the text when there is more than one disk, so both counts are
  // tried.
  for (int disks : {1, 2}) {
    Rig r;
    DriveParameters p = ParametersFor(r.disk.geometry);
    p.driveCount = disks;
    r.disk.parameters = p;
    PutSignature(r.mbr());
    r.Prepare();
    const std::string status = r.app.mainForm(kStatus).text;
    // Searching backwards from position 0 and comparing with 0 tests that the text begins with the
    // words.
    EXPECT_EQ(status.rfind(disks > 1 ? "■ Die 1. Festplatte hat" : "■ Die Festplatte hat", 0), 0u)
        << status;
    EXPECT_NE(status.find("■ Das VARNO-Boot-Menü ist nicht installiert. \r"), std::string::npos);
    EXPECT_NE(status.find("\r[12-20-2026\u266609:05:07]\r"), std::string::npos) << status;
  }
}

TEST(Refresh, StatusPaneNamesTheDisk) {
  struct Case { const char* path; bool device; const char* line; };
  // The width counts characters, label included. "■ Abbild: " takes 10 of the 37 and the ellipsis
  // one, which leaves 26 for the tail. "/vms/win98/festplatte.img" has 25 and can begin at a
  // slash; a longer file name is cut inside the name. A carriage return becomes "?", because it
  // would break the line in the pane.
  const Case cases[] = {
      {"varno-disk.img", false, "■ Abbild: varno-disk.img"},
      {"/dev/sdb", true, "■ Gerät: /dev/sdb"},
      // 37 characters at most: cut at the left, at a "/" where one is left.
      {"/home/anna/vms/win98/festplatte.img", false, "■ Abbild: …/vms/win98/festplatte.img"},
      {"/srv/images/a-very-long-image-file-name.img", false,
       "■ Abbild: …y-long-image-file-name.img"},
      {"/dev/disk/by-id/ata-SAMSUNG_SSD_870_EVO_1TB_S6PTNM0R", true,
       "■ Gerät: …NG_SSD_870_EVO_1TB_S6PTNM0R"},
      {"/dev/disk/by-id/usb-Stick_0123456789ABCDEF0123-0:0", true,
       "■ Gerät: …ck_0123456789ABCDEF0123-0:0"},
      {"Platten/Übung.img", false, "■ Abbild: Platten/Übung.img"},
      {"zwei\rZeilen.img", false, "■ Abbild: zwei?Zeilen.img"},
  };
  for (const Case& c : cases) {
    const std::string line = DiskNameLine(c.path, c.device, 37);
    EXPECT_EQ(line, c.line) << c.path;
    // Checked in characters and not in bytes, since the square, the umlauts and the ellipsis take
    // several bytes in UTF-8.
    EXPECT_LE(ui::txt::CharCount(line), 37) << c.path;
  }
  // The pane's first line, above the size of the disk; without a name the
  // pane starts with the size.
  Rig r;
  PutSignature(r.mbr());
  r.app.DiskName = "/dev/sdb";
  r.app.DiskIsDevice = true;
  r.Prepare();
  EXPECT_EQ(r.app.mainForm(kStatus).text.rfind("■ Gerät: /dev/sdb\r■ Die Festplatte hat", 0), 0u)
      << r.app.mainForm(kStatus).text;
}

TEST(Refresh, GarbageTableIsShownUnchanged) {
  Rig r(129, 16, 63);
  PutSignature(r.mbr());
  PutEntry(r.mbr(), 1, 0xFF, 0x06, 100, 5000);
  PutEntry(r.mbr(), 2, 0x80, 0x07, 2000, 5000);                 // overlaps entry 1
  // Start plus count goes beyond 32 bits, so the end must be computed in a wider type; a wrapped
  // end would look like one near the start of the disk.
  PutEntry(r.mbr(), 3, 0x00, 0x83, 0xFFFFFF00u, 0xFFFFFFFFu);   // far beyond the disk end
  r.Prepare();
  EXPECT_EQ(r.app.model.UsedCount, 3);
  int partitions = 0;
  for (const ListRow& row : r.app.model.Rows) {
    partitions += row.kind == ListRow::Kind::Partition;
    // Overlapping or far-off entries must not produce a free row of zero or negative length.
    if (row.kind == ListRow::Kind::Free) {
      EXPECT_GT(row.gapLength, 0);
    }
  }
  EXPECT_EQ(partitions, 3);
  EXPECT_EQ(r.disk.writes, 0);
}

TEST(Refresh, DiskBeyondOneTebibyteKeepsExactArithmetic) {
  // 2 TiB: 2^32 sectors, more than an MBR addresses.
  const std::int64_t total = 1LL << 32;
  Rig r(1023, 255, 63, total);
  r.disk.mode = BiosMode::Modern;
  PutSignature(r.mbr());
  // 0x90000000 is more than a signed 32-bit number holds, so a narrower step in the arithmetic
  // would turn the size or the gap negative.
  PutEntry(r.mbr(), 1, 0x80, 0x83, 63, 0x90000000u);  // 1.125 TiB
  r.Prepare();
  // 2^32 sectors make 267349 whole cylinders of 16065 sectors; the 5611 sectors behind them are
  // not offered as free.
  const std::int64_t cylinders = total / (255 * 63);
  EXPECT_EQ(r.app.model.TotalSectors, cylinders * 255 * 63);
  const ListRow& free = r.app.model.Rows[1];
  ASSERT_EQ(free.kind, ListRow::Kind::Free);
  EXPECT_EQ(free.gapStart, 63 + 0x90000000LL);
  EXPECT_EQ(free.gapLength, cylinders * 255 * 63 - 63 - 0x90000000LL);
  EXPECT_EQ(r.app.model.Rows[0].text, "A│1│Linux           │    1,125 TB ");
}

TEST(Refresh, MbrReadFailureIsFatal) {
  Rig r;
  // Geometry and the first status-pane read succeed; then every read fails.
  r.disk.onTransfer = [](const FakeDisk::Transfer& t) { return t.write ? 0 : 0x80; };
  r.ui.answers = {ui::kResultOk};
  EXPECT_EQ(EndCode([&] { r.Prepare(); }), 1);
  ASSERT_EQ(r.ui.messages.size(), 1u);
  // The same reason is produced without a window, and its text must agree with the box.
  EXPECT_EQ(FatalBoxText(PictureFailureMessage(ReadDiskPicture(r.service, ','))),
            r.ui.messages[0].text);
  EXPECT_EQ(r.ui.messages[0].text,
            "Von der Festplatte konnte nicht gelesen werden.\r\rDas Programm wird daher "
            "abgebrochen.");
}

TEST(ZuriInstalled, Modes) {
  struct Case { int offset; const char* bytes; bool any, current; };
  // kAnyVersion accepts the name with another version number; kThisVersion needs this version's
  // text and its loader code. Letter case counts, and a single wrong letter is enough to be no
  // boot manager.
  const Case cases[] = {
      {3, "VARNOTRK_V1.6.0", true, true},
      {2, "VARNOTRK_V1.5", true, false},   // signature word at 2, other version
      {3, "VARNOTRK_V1.5.0", true, false},
      {3, "varnotrk_V1.6.0", false, false},
      {3, "VARNOTRX_V1.6.0", false, false},
      {0, "\xFA\x33\xC0\x8E\xD0\xBC\x00\x7C", false, false},  // a foreign MBR
      // This version's text, but not its loader code: no call to the stub,
      // or another stub.
      {0, "\x90\x90\x90VARNOTRK_V1.6.0", true, false},
      {0x170, "\xCD\x18", true, false},
  };
  for (const Case& c : cases) {
    Rig r;
    // The boot manager as the installer writes it, then the case's bytes.
    const std::vector<std::uint8_t> installed = ComposeBootManagerMbr(r.mbr());
    std::copy(installed.begin(), installed.end(), r.mbr());
    // The case's bytes overlay a complete installation, so just the named detail differs. The
    // length stops at a zero byte: the foreign start is laid over offsets 0 to 5 and thereby
    // covers the first letters of the name at 3.
    std::memcpy(r.mbr() + c.offset, c.bytes, std::strlen(c.bytes));
    EXPECT_EQ(ZuriInstalled(r.service, r.ui, r.machine, kAnyVersion), c.any) << c.bytes;
    EXPECT_EQ(ZuriInstalled(r.service, r.ui, r.machine, kThisVersion), c.current) << c.bytes;
  }
  Rig r;
  r.ui.answers = {ui::kResultOk};
  // A mode that is neither of the two ends the program with code 1 after a box that names the
  // mode. Unlike the disk errors, it sounds no tone.
  EXPECT_EQ(EndCode([&] { ZuriInstalled(r.service, r.ui, r.machine, 3); }), 1);
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(r.ui.messages[0].text, "Mode 3 unsupported");
  EXPECT_EQ(r.ui.messages[0].title, "ZuriInstalled()");
  EXPECT_TRUE(r.machine.tones.empty());
}

TEST(CommandLine, SplitsOnBlanksOnly) {
  EXPECT_EQ(SplitCommandLine(""), std::vector<std::string>{});
  EXPECT_EQ(SplitCommandLine("   "), std::vector<std::string>{});
  EXPECT_EQ(SplitCommandLine("  /fastinst   /TEST "),
            (std::vector<std::string>{"/fastinst", "/TEST"}));
  // A tab stays inside its word and quotation marks do not group, so a quoted text with a blank
  // falls into two words.
  EXPECT_EQ(SplitCommandLine("a\tb \"c d\""), (std::vector<std::string>{"a\tb", "\"c", "d\""}));
}

TEST(StartSequence, FirstWord) {
  struct Case {
    const char* line;
    int endCode;                 // -1000: the start goes on
    std::vector<int> answers;
    const char* message;         // the one box shown, or nullptr
  };
  // The first word decides, in capitals or small letters, and further words are ignored. "/Test"
  // reports the version conflict for a disk without a boot manager and still goes on; an unknown
  // word ends the program with code 1.
  const Case cases[] = {
      {"", -1000, {}, nullptr},
      {"DEBUG", -1000, {}, nullptr},
      {"/debug extra", -1000, {}, nullptr},
      {"/Test", -1000, {ui::kResultOk}, "Versionskonflikt:\r\rAuf der Platte"},
      {"/Hilfe", 1, {ui::kResultOk},
       "Der Startparameter '/Hilfe' ist unbekannt.\r\rDas Programm wird daher abgebrochen."},
      {"--nope", 1, {ui::kResultOk}, "Der Startparameter '--nope' ist unbekannt."},
  };
  for (const Case& c : cases) {
    Rig r;
    PutSignature(r.mbr());
    r.app.CommandLine = c.line;
    bool infoShown = false;
    // Replaces the info dialog with a flag, so that the start can run to its end without a dialog
    // to operate.
    r.app.openInfo = [&](App&) { infoShown = true; };
    r.ui.answers.assign(c.answers.begin(), c.answers.end());
    const int code = EndCode([&] { RunProgram(r.app); });
    EXPECT_EQ(code, c.endCode) << c.line;
    if (c.message) {
      ASSERT_EQ(r.ui.messages.size(), 1u) << c.line;
      EXPECT_EQ(r.ui.messages[0].text.rfind(c.message, 0), 0u) << r.ui.messages[0].text;
    } else {
      EXPECT_TRUE(r.ui.messages.empty()) << c.line;
    }
    if (code == -1000) {
      EXPECT_TRUE(infoShown) << "no boot manager: the info dialog follows";
      // The focus has to be on Btn(7) after the start, whichever accepted word was given.
      EXPECT_EQ(r.app.mainForm.focus, "Btn(7)");
    }
    EXPECT_EQ(r.disk.writes, 0);
  }
}

TEST(StartSequence, LoginInsteadOfInfoWhenThisVersionIsInstalled) {
  struct Case { const char* signature; bool login; };
  // The other version gets neither dialog: the info dialog is for a disk without any boot manager,
  // and the login is for this version alone.
  for (const Case& c : {Case{"VARNOTRK_V1.6.0", true}, Case{"VARNOTRK_V1.4.0", false}}) {
    Rig r;
    const std::vector<std::uint8_t> installed = ComposeBootManagerMbr(r.mbr());
    std::copy(installed.begin(), installed.end(), r.mbr());
    // Only the text is changed and the rest of the installation stays, so the version text by
    // itself must prevent the login.
    std::memcpy(r.mbr() + 3, c.signature, 15);
    bool login = false, info = false;
    r.app.administratorLogin = [&](App&) { login = true; };
    r.app.openInfo = [&](App&) { info = true; };
    EXPECT_EQ(EndCode([&] { RunProgram(r.app); }), -1000);
    EXPECT_EQ(login, c.login) << c.signature;
    EXPECT_FALSE(info);
  }
}

// A sector 1 whose write was torn after its first 256 bytes: the boot
// manager's signature and version text, the old boot code from byte 256 on,
// so that the ninth user record's rights byte reads C2h (in use and
// administrator) out of it. It is not this version's: no login that nobody
// could pass, the window opens with the removal, the configuration says
// "Versionskonflikt", and "/FASTINST" installs over it without a login.
TEST(StartSequence, ATornSector1OpensTheWindowWithItsRepairPaths) {
  // Fills the 446 bytes before the partition table with a pattern that stands for the old boot
  // code, sets the rights byte, and then copies just the first 256 bytes of a composed sector over
  // it. The table and the boot signature behind it keep their values.
  auto torn = [](Rig& r) {
    std::uint8_t* mbr = r.mbr();
    for (int i = 0; i < 0x1BE; ++i) mbr[i] = static_cast<std::uint8_t>(i * 7 + 3);
    mbr[bootmgr::kMbrUserTable + 8 * bootmgr::kUserRecordSize + bootmgr::kUserRights] = 0xC2;
    PutSignature(mbr);
    const std::vector<std::uint8_t> installed = ComposeBootManagerMbr(mbr);
    std::copy_n(installed.begin(), 256, mbr);
  };
  {
    Rig r;
    torn(r);
    // States the premise: the user table really seems to hold an administrator. Without it the
    // missing login below would prove nothing.
    ASSERT_TRUE(AdministratorExists(r.app.services)) << "the old code reads as an administrator";
    bool login = false;
    r.app.administratorLogin = [&](App&) { login = true; };
    EXPECT_EQ(EndCode([&] { RunProgram(r.app); }), -1000);
    EXPECT_FALSE(login);
    EXPECT_TRUE(r.Enabled(4)) << "Entfernen";
    r.ui.answers = {ui::kResultOk};
    // Btn(5) opens the configuration, which has to stop at the version conflict and not work on
    // the torn user table.
    test::Click(r.app.mainForm, "Btn", 5);
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_EQ(r.ui.messages[0].text.rfind("Versionskonflikt:", 0), 0u) << r.ui.messages[0].text;
  }
  // A fresh rig, because the first part has already started the program on its own disk and used
  // its scripted answer.
  Rig r;
  torn(r);
  r.app.CommandLine = "/FASTINST";
  bool login = false;
  r.app.administratorLogin = [&](App&) { login = true; };
  EXPECT_EQ(EndCode([&] { RunFastInstallWithoutWindow(r.app); }), 0);
  EXPECT_FALSE(login);
  // Reads the sector back from the disk: the installation must have replaced the torn half too, so
  // the loader is checked as well as the version.
  const std::vector<std::uint8_t> sector1(r.mbr(), r.mbr() + 512);
  EXPECT_TRUE(bootmgr::CarriesOurLoader(sector1.data()));
  EXPECT_TRUE(ZuriInstalled(r.service, r.ui, r.machine, kThisVersion));
}

TEST(StartSequence, FastInstallRunsInstallationAndEnds) {
  Rig r;
  PutSignature(r.mbr());
  r.app.CommandLine = "/fastinst /TEST";
  int installs = 0;
  // Stands in for the installation behind Btn(3). The flag must be set before the operation is
  // called, since the operation learns from it that no user is there to ask.
  r.app.operations[3] = [&](App& app) {
    EXPECT_TRUE(app.FastInstall);
    ++installs;
  };
  EXPECT_EQ(EndCode([&] { RunProgram(r.app); }), 0);
  EXPECT_EQ(installs, 1);
  EXPECT_TRUE(r.ui.messages.empty()) << "the second word is ignored";
}

TEST(LeaveProgram, ActivePartitionCheckAndRestartOffer) {
  struct Case {
    const char* what;
    std::uint8_t status;   // of the only entry; no entry when type is 0
    std::uint8_t type;
    bool tableChanged;
    std::vector<int> answers;
    int endCode;           // -1000: the program goes on
    int restarts;
  };
  // A nonzero status counts as active, not 0x80 alone, and an empty table asks nothing. The cases
  // with a changed table have an active entry, so the restart offer is their single question;
  // either answer leaves the program, and Yes restarts as well.
  const Case cases[] = {
      {"no used entry: no question", 0, 0, false, {}, 0, 0},
      {"active 80h", 0x80, 0x06, false, {}, 0, 0},
      {"status 01h counts as active", 0x01, 0x06, false, {}, 0, 0},
      {"no active, answer No: stay", 0, 0x06, false, {ui::kResultNo}, -1000, 0},
      {"no active, answer Yes: leave", 0, 0x06, false, {ui::kResultYes}, 0, 0},
      {"table changed, restart Yes", 0x80, 0x06, true, {ui::kResultYes}, 0, 1},
      {"table changed, restart No", 0x80, 0x06, true, {ui::kResultNo}, 0, 0},
  };
  for (const Case& c : cases) {
    Rig r;
    PutSignature(r.mbr());
    if (c.type) PutEntry(r.mbr(), 2, c.status, c.type, 63, 1000);
    r.Prepare();
    // Set by hand in place of an edit, after Prepare has built the model.
    r.app.model.TableChanged = c.tableChanged;
    r.ui.answers.assign(c.answers.begin(), c.answers.end());
    // Btn(6) leaves the program.
    EXPECT_EQ(EndCode([&] { DispatchButton(r.app, 6); }), c.endCode) << c.what;
    EXPECT_EQ(r.machine.restarts, c.restarts) << c.what;
    // The scripted answers double as the expected number of boxes.
    EXPECT_EQ(r.ui.messages.size(), c.answers.size()) << c.what;
    if (!c.tableChanged && !c.answers.empty()) {
      // The second button is the default, so pressing Enter without reading keeps the program
      // open. The restart question has no such default.
      EXPECT_EQ(r.ui.messages[0].style, ui::kYesNo + ui::kDefaultButton2);
      EXPECT_EQ(r.ui.messages[0].text.rfind("Bitte beachten Sie:\r\rEs wurde keine", 0), 0u);
    }
    if (c.tableChanged) {
      EXPECT_EQ(r.ui.messages[0].style, ui::kYesNo);
      EXPECT_NE(r.ui.messages[0].text.find("durchführen.\rSoll jetzt ein automatischer "
                                           "Systemneustart\rdurchgeführt werden?"),
                std::string::npos);
    }
    if (!c.answers.empty()) {
      using Tone = RecordingMachine::ToneCall;
      EXPECT_EQ(r.machine.tones,
                (std::vector<Tone>{{3000, 1}, {0, 1}, {3000, 1}, {0, 2}}))
          << "warning beep before the question";
    }
  }
}

// A window over a disk with one active entry at sector 63. The list therefore begins with the
// partition in row 0 and the free area in row 1, which the selection test relies on.
struct MainWindowRig : Rig {
  MainWindowRig() {
    PutSignature(mbr());
    PutEntry(mbr(), 1, 0x80, 0x06, 63, 1000);
    Prepare();
  }
};

TEST(MainWindow, Layout) {
  MainWindowRig r;
  ui::Form& f = r.app.mainForm;
  EXPECT_EQ(f.caption, "VARNO 6.3");
  EXPECT_EQ(f(kButtons[9]).text, "A&uf↑");
  EXPECT_EQ(f(kButtons[10]).text, "&Ab↓");
  EXPECT_EQ(f(kHints[0]).text, "│  └>Die Reihenfolge im Boot-Menü.");
  // The order list is not shown to the user; its sorting puts the entries into disk order for
  // EntryAtOrderPosition to look up.
  EXPECT_FALSE(f(kOrderList).visible);
  EXPECT_TRUE(f(kOrderList).sorted);
}

TEST(MainWindow, TabOrderIsAPermutation) {
  MainWindowRig r;
  std::vector<int> tabs;
  for (const ui::Control& c : r.app.mainForm.controls) tabs.push_back(c.tab);
  // After sorting, position and value must agree from 0 to 22. A tab index that is missing or used
  // twice shifts a value and fails.
  std::sort(tabs.begin(), tabs.end());
  ASSERT_EQ(tabs.size(), 23u);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(tabs[i], i);
}

TEST(MainWindow, StatusPaneDiscardsKeys) {
  MainWindowRig r;
  ui::Form& f = r.app.mainForm;
  int key = 'x';
  // The handler receives the key by reference and sets it to 0, which swallows it and keeps the
  // pane read-only.
  f.Fire(&f(kStatus), ui::Event::KeyPress, key);
  EXPECT_EQ(key, 0);
}

TEST(MainWindow, SelectionLookups) {
  MainWindowRig r;
  ui::Form& f = r.app.mainForm;
  // -1 stands for no selected row. SelectedEntry then tells the user to choose a partition and
  // returns 0, which is no slot.
  EXPECT_EQ(SelectedRowIndex(f), -1);
  r.ui.answers = {ui::kResultOk};
  EXPECT_EQ(SelectedEntry(r.app.services, f), 0);
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(r.ui.messages[0].text,
            "Wählen Sie zuerst eine bestehende Partition\raus der Liste links oben aus.");
  EXPECT_EQ(r.ui.messages[0].style, ui::kInformation);
  f(kPartLst).listIndex = 0;
  EXPECT_EQ(SelectedEntry(r.app.services, f), 1);
  // What a row is comes from its item's value, never from its text.
  f(kPartLst).items[0] = "\u2022│3│Linux";
  // The text now claims slot 3, but the value stored with the item still says 1.
  EXPECT_EQ(SelectedEntry(r.app.services, f), 1);
  f(kPartLst).listIndex = 1;  // the free row behind it
  r.ui.answers = {ui::kResultOk};
  // A free row is a valid selection but not an entry, so it leads to the same request as no
  // selection.
  EXPECT_EQ(SelectedEntry(r.app.services, f), 0);
  EXPECT_EQ(r.ui.messages.size(), 2u);
}

TEST(MainWindow, UnknownButtonIndicesDoNothing) {
  MainWindowRig r;
  // Taken after Prepare, whose own reads would otherwise be counted.
  const int transfers = r.disk.transfers;
  const std::vector<std::string> rows = r.RowTexts();
  EXPECT_EQ(EndCode([&] {
              DispatchButton(r.app, 13);
              DispatchButton(r.app, -1);
            }),
            -1000);
  EXPECT_TRUE(r.ui.messages.empty());
  // An unknown index must not even cause a refresh, which would read the disk again.
  EXPECT_EQ(r.disk.transfers, transfers);
  EXPECT_EQ(r.RowTexts(), rows);
}

}  // namespace
}  // namespace varno
