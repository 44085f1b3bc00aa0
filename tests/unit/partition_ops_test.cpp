// The partition operations over a disk of bytes: the new entry's fields,
// the size dialog's rules, delete, activate, hide, unhide and move, and
// what the disk holds when a write fails.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>

#include "app/app.h"
#include "app/partition_ops.h"
#include "app/sizer.h"
#include "dialogs/write_notice.h"
#include "disk/type_catalogue.h"
#include "bootmgr/sector_view.h"
#include "fake_disk.h"
#include "program_rig.h"
#include "scripted_ui.h"

namespace varno {
namespace {

using bootmgr::Chs;
using bootmgr::ConstSectorView;
using test::EndCode;
using test::FakeDisk;
using test::PutEntry;
using test::PutSignature;
using test::ScriptedUi;

// Sectors in one cylinder of 255 heads by 63 sectors: 16065.
constexpr std::int64_t kCyl255 = 255 * 63;
const std::string kInvalid = "Kein gültiger Wert!";
const std::string kWriteFailed = "Auf die Festplatte konnte nicht geschrieben werden.";

// A program on an in-memory disk of the given geometry. Tests fill the disk first, then call
// Prepare, then pick a row and press a button, because the list shows what the disk held at the
// last refresh.
struct Rig : test::ProgramRig<> {
  explicit Rig(int c = 1024, int h = 255, int s = 63, std::uint64_t total = 0,
               BiosMode mode = BiosMode::NoExtensions)
      : ProgramRig(FakeDisk(c, h, s, total, mode)) {
    // With 55h AAh in place the refresh has nothing to correct and asks no question. Tests about a
    // missing signature clear these two bytes again.
    PutSignature(disk.Sector(0));
  }

  std::uint8_t* mbr() { return disk.Sector(0); }
  // Reads sector 0 afresh, so call it after the operation under test. The view looks into mbrCopy:
  // it must not outlive the rig, and the next call replaces the bytes behind an earlier view.
  ConstSectorView table() {
    mbrCopy = disk.Mbr();
    return ConstSectorView(mbrCopy.data());
  }
  // The user picks a row of the list (-1: nothing is selected).
  void Select(int row) {
    if (row < 0) app.mainForm(kPartLst).listIndex = -1;
    else test::Choose(app.mainForm, kPartLst.name, kPartLst.index, row);
  }
  void Press(int button) { DispatchButton(app, button); }
  std::vector<std::string> Rows() { return app.mainForm(kPartLst).items; }
  int Writes() { return static_cast<int>(disk.WriteLog().size()); }
  // Fails every attempt to write the sector at lba (the service retries).
  void FailWritesAt(std::uint64_t lba) {
    disk.onTransfer = [this, lba](const FakeDisk::Transfer& t) -> DiskStatus {
      return t.write && disk.Lba(t.cylinder, t.head, t.sector) == lba ? kStatusTimeout : 0;
    };
  }

  FakeDisk::SectorBytes mbrCopy{};
};

// What a user does in the size box, through the form's input rules: the
// box gets the focus (its whole text selected), the typed text replaces
// the selection (Backspace clears it for an empty text).
void TypeSize(ui::Form& f, const std::string& text) {
  // Focus comes first because it selects the old text; without that the typed characters would be
  // added to the proposal instead of replacing it.
  test::Focus(f, "Eingabe");
  if (text.empty()) test::Press(f, ui::kKeyBackspace);
  else test::Type(f, "Eingabe", text);
  // Stops a test early on if the input rules changed or dropped a character, since the later
  // checks would then be about another size.
  EXPECT_EQ(f("Eingabe").text, text);
}
// The key handler alone, to see what it left of the key.
int PressKey(ui::Form& f, int code) { return ui::user::KeyPress(f, f("Eingabe"), code); }

// A Sizer script: type the size (nothing = keep the proposal), choose a
// type row (-1 = keep the default) and press Enter in the size box.
ScriptedUi::Script Enter(std::string size = "", int typeRow = -1) {
  // Captures by value: the script runs later, when the dialog opens, and by then the arguments of
  // Enter are gone.
  return [=](ui::Form& f) {
    if (typeRow >= 0) test::Choose(f, "PartSysList", typeRow);
    if (!size.empty()) TypeSize(f, size);
    // Choosing a type row may leave the focus on the list, so the box gets it back before the key.
    test::Focus(f, "Eingabe");
    EXPECT_EQ(PressKey(f, ui::kKeyEnter), 0) << "Enter is not inserted";
  };
}

// ---- the new entry ----------------------------------------------------

TEST(PlanNewEntry, WorkedExamples) {
  struct Case {
    const char* what;
    int heads, sectors;
    std::int64_t gapStart, gapLength;
    double mb;
    std::uint32_t count;
    int c0, h0, s0, c1, h1, s1;  // CHS as stored (cylinders modulo 1024)
    std::int64_t firstCylinder;
  };
  // 100 MB is 204800 sectors. Behind the first track the end is what gets rounded: 63 + 204800 =
  // 204863 holds 12 whole cylinders, so the partition ends at 192780 and has 192717 sectors.
  // Elsewhere the length is rounded: 204800 / 16065 gives 12 cylinders, 192780 sectors.
  const Case cases[] = {
      {"255x63 empty table, 100 MB", 255, 63, 63, 1024 * kCyl255 - 63, 100, 192717,
       0, 1, 1, 11, 254, 63, 0},
      {"free area at cylinder 100", 255, 63, 100 * kCyl255, 500 * kCyl255, 100, 192780,
       100, 0, 1, 111, 254, 63, 100},
      {"free area at cylinder 1100", 255, 63, 1100 * kCyl255, 100 * kCyl255, 100, 192780,
       1100 - 1024, 0, 1, 1111 - 1024, 254, 63, 1100},
      {"end cylinder crosses 1023", 255, 63, 1020 * kCyl255, 100 * kCyl255, 100, 192780,
       1020, 0, 1, 1031 - 1024, 254, 63, 1020},
      {"16x63 at the disk start, 1 MB", 16, 63, 63, 100 * 1008, 1, 2 * 1008 - 63,
       0, 1, 1, 1, 15, 63, 0},
      {"16x63 at cylinder 7, 1 MB", 16, 63, 7 * 1008, 100 * 1008, 1, 2 * 1008,
       7, 0, 1, 8, 15, 63, 7},
      // Left unaligned by another tool (1 MiB alignment): the CHS fields name
      // the real first and last sectors.
      {"unaligned area", 255, 63, 206848, 1000000, 100, 192780, 12, 223, 20, 24, 223, 19, 12},
      // The requested sector count is rounded to the nearest, halves to even.
      {"1007.5 sectors round to 1008", 16, 63, 10 * 1008, 5000, 1007.5 / 2048, 1008,
       10, 0, 1, 10, 15, 63, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plan = PlanNewEntry(c.heads, c.sectors, c.gapStart, c.gapLength, c.mb);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->start, c.gapStart) << "the start is the free area's, not rounded";
    EXPECT_EQ(plan->count, c.count);
    EXPECT_EQ(plan->startChs, Chs::Pack(c.c0, c.h0, c.s0));
    EXPECT_EQ(plan->endChs, Chs::Pack(c.c1, c.h1, c.s1));
    // The stored cylinder is the true one modulo 1024: a start at cylinder 1100 reads back as 76,
    // while firstCylinder below keeps 1100.
    EXPECT_EQ(plan->startChs.Cylinder(), c.c0);
    EXPECT_EQ(plan->endChs.Cylinder(), c.c1);
    // Not wrapped, so together with firstHead and firstSector it still leads to the right sector
    // beyond cylinder 1023. In the unaligned case (12 * 255 + 223) * 63 + 20 - 1 = 206848.
    EXPECT_EQ(plan->firstCylinder, c.firstCylinder);
    // The first sector's address is the partition's first LBA.
    EXPECT_EQ((plan->firstCylinder * c.heads + plan->firstHead) * c.sectors + plan->firstSector - 1,
              c.gapStart);
    // Rounding goes down to whole cylinders, so the entry cannot run past the free area.
    EXPECT_LE(plan->start + std::int64_t{plan->count}, c.gapStart + c.gapLength);
  }
}

TEST(PlanNewEntry, NoWholeCylinderNoEntry) {
  struct Case {
    const char* what;
    int heads, sectors;
    std::int64_t gapStart, gapLength;
    double mb;
  };
  // 7 MB is 14336 sectors, under 16065 even with the first track's 63 added. 1006.5 goes to the
  // even 1006, two short of the 1008 a cylinder needs. 100.5 MB is 205824 sectors in an area of
  // 204800. With one head a cylinder is a single track: 63 + 20 rounds down to 63, the start
  // itself, and nothing is left.
  const Case cases[] = {
      {"7 MB behind the first track of 255x63", 255, 63, 63, 1000000, 7},
      {"7 MB elsewhere", 255, 63, 100 * kCyl255, 1000000, 7},
      {"1006.5 sectors round to 1006", 16, 63, 10 * 1008, 5000, 1006.5 / 2048},
      {"a free area smaller than a cylinder", 255, 63, 5 * kCyl255, 10000, 10000.0 / 2048},
      {"more than the free area", 255, 63, 63, 204800, 100.5},
      {"zero", 255, 63, 63, 204800, 0},
      {"negative", 255, 63, 63, 204800, -1},
      {"one head, less than a track", 1, 63, 63, 10000, 20.0 / 2048},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(PlanNewEntry(c.heads, c.sectors, c.gapStart, c.gapLength, c.mb).has_value())
        << c.what;
}

// ---- the size dialog ----------------------------------------------------

TEST(Sizer, InputForms) {
  // Under "," (the German setting) a point is a thousands separator; under
  // "." the roles swap.
  struct Case { const char* text; double comma; double point; };
  // The separator of the other role is skipped wherever it stands: "1.234,5" is 1234.5 under the
  // comma, but 1.2345 under the point. Reading stops at the first character that does not fit, so
  // "12 34" gives 12, "1e" gives 1 and "0x10" gives 0. Text without a leading number gives 0,
  // which the dialog refuses later on.
  const Case cases[] = {
      {"1.000", 1000, 1}, {"1,000", 1, 1000}, {"1,5", 1.5, 15}, {"1.5", 15, 1.5},
      {"2.5", 25, 2.5}, {"1.234,5", 1234.5, 1.2345}, {"1,234.5", 1.2345, 1234.5},
      {",5", 0.5, 5}, {".5", 5, 0.5}, {"", 0, 0}, {"text", 0, 0}, {"0", 0, 0},
      {"  12abc", 12, 12}, {"12 34", 12, 12}, {"-3", -3, -3}, {"1e3", 1000, 1000},
      {"1e", 1, 1}, {"0x10", 0, 0}, {"inf", 0, 0}, {"nan", 0, 0},
  };
  // Whatever the process's own locale is (the toolkit sets it from the
  // environment): under de_DE a C-library strtod would stop at the point.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* process : {"C", "de_DE.UTF-8"}) {
    // A system without the German locale skips that round instead of failing.
    if (!std::setlocale(LC_ALL, process)) continue;
    for (const Case& c : cases) {
      EXPECT_DOUBLE_EQ(SizerInputValue(c.text, ','), c.comma) << c.text << " under " << process;
      EXPECT_DOUBLE_EQ(SizerInputValue(c.text, '.'), c.point) << c.text << " under " << process;
    }
    // 201537 sectors / 2048. A multiple of 1/2048 has at most 11 decimal places, so the full value
    // can be written out and no digit is rounded away.
    EXPECT_EQ(SizerNumberText(98.40673828125, ','), "98,40673828125") << process;
    EXPECT_EQ(SizerNumberText(98.40673828125, '.'), "98.40673828125") << process;
  }
  // The locale belongs to the whole process, so the tests that follow must find it as it was.
  std::setlocale(LC_ALL, before.c_str());
}

// The proposal makes a round trip from sectors to megabytes to text and back. A value that came
// back a little too large would exceed the free area, and one a little too small could cost a
// whole cylinder.
TEST(Sizer, ProposalReadsBackAsTheMaximum) {
  for (const char separator : {',', '.'}) {
    const char thousands = separator == ',' ? '.' : ',';
    // From a single sector, 0.00048828125 MB, up to nearly the largest count that 32 bits hold.
    for (std::int64_t gap : {std::int64_t{2048}, std::int64_t{16 * 1008 * 100 - 63},
                             1024 * kCyl255 - 63, std::int64_t{4294967295LL - 63}, std::int64_t{1}}) {
      const double mb = static_cast<double>(gap) / 2048;
      const std::string text = SizerNumberText(mb, separator);
      EXPECT_EQ(text.find(thousands), std::string::npos) << text;
      // Compared exactly, not nearly: gap / 2048 just shifts the binary exponent, so the double is
      // exact and the text has to give back the same bits.
      EXPECT_EQ(SizerInputValue(text, separator), mb) << text;
    }
  }
  // 192717 sectors / 2048, the size that 100 MB at the start of a 255 x 63 disk comes to.
  EXPECT_EQ(SizerNumberText(94.10009765625, ','), "94,10009765625");
  EXPECT_EQ(SizerNumberText(94.10009765625, '.'), "94.10009765625");
  EXPECT_EQ(SizerNumberText(1000, ','), "1000");
  EXPECT_EQ(SizerNumberText(1000, '.'), "1000");
}

// The list and the dialog write a number the same way, and the dialog reads
// what the user types in that form.
TEST(Sizer, FollowsTheCountrySetting) {
  struct Case { char separator; const char* listed; const char* proposed; const char* typed; };
  // The free area is 1024 * 16065 - 63 = 16450497 sectors, which is 8032.46923828125 MB or about
  // 7.844 GB.
  const Case cases[] = {
      {',', "7,844 GB", "8032,46923828125", "100,5"},
      {'.', "7.844 GB", "8032.46923828125", "100.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.separator);
    Rig r;
    // Set before Prepare, because the list is already written with this separator there.
    r.machine.separator = c.separator;
    r.Prepare();
    EXPECT_NE(r.Rows()[0].find(c.listed), std::string::npos) << r.Rows()[0];
    r.Select(0);
    r.ui.modalScripts["Sizer"].push_back([&](ui::Form& f) {
      EXPECT_EQ(f("Eingabe").text, c.proposed);
      TypeSize(f, c.typed);
      test::Click(f, "Btn", 0);
      EXPECT_TRUE(f.unloaded);
    });
    r.Press(0);
    EXPECT_DOUBLE_EQ(r.app.model.NewSizeMB, 100.5);
    // One write for the table and one for the first sector.
    ASSERT_EQ(r.Writes(), 2);
    // 100.5 MB is 205824 sectors; with the first track that makes 205887, or 12 whole cylinders.
    // Had the separator been skipped, 1005 MB would have given 128.
    EXPECT_EQ(r.table().SectorCount(0), 12u * kCyl255 - 63) << "100.5 MB, not 1005";
  }
}

TEST(Sizer, LoadsWithTheMaximumSelectedAndFat16Chosen) {
  Rig r;
  r.Prepare();
  r.Select(0);
  r.ui.modalScripts["Sizer"].push_back([](ui::Form& f) {
    EXPECT_EQ(f.caption, "VARNO 6.3");
    EXPECT_EQ(f.left, (80 - 38) / 2);
    EXPECT_EQ(f.width, 38);
    EXPECT_EQ(f.height, 21);
    const ui::Control& box = f("Eingabe");
    const double max = (1024.0 * kCyl255 - 63) / 2048;
    EXPECT_EQ(box.text, SizerNumberText(max, ','));
    EXPECT_EQ(box.selStart, 0);
    EXPECT_EQ(box.selLength, static_cast<int>(box.text.size()));
    EXPECT_EQ(f.focused, "Eingabe");
    const ui::Control& list = f("PartSysList");
    ASSERT_EQ(list.ListCount(), 74);
    EXPECT_EQ(list.items[list.listIndex], "06h FAT16 >32M");
    EXPECT_EQ(list.items[0], "01h FAT12");
    EXPECT_EQ(list.items[38], "63h Unix,Mach");
    EXPECT_EQ(list.items[39], "63h GNU HURD");
    EXPECT_EQ(list.items[73], "FFh Xenix");
    // Getting the focus again selects the whole text again, also when the
    // handler alone sees the event.
    test::Tab(f);
    EXPECT_EQ(f.focused, "PartSysList");
    f("Eingabe").selStart = 3;
    f("Eingabe").selLength = 0;
    test::BackTab(f);
    EXPECT_EQ(f("Eingabe").selLength, static_cast<int>(f("Eingabe").text.size()));
    f("Eingabe").selLength = 0;
    f.Fire(&f("Eingabe"), ui::Event::GotFocus);
    EXPECT_EQ(f("Eingabe").selLength, static_cast<int>(f("Eingabe").text.size()));
    // Typing replaces the proposal.
    test::Press(f, '4');
    EXPECT_EQ(f("Eingabe").text, "4");
    test::Press(f, ui::kKeyEscape);
  });
  r.Press(0);
  EXPECT_EQ(r.app.model.NewSizeMB, -1);
  EXPECT_EQ(r.Writes(), 0);
  EXPECT_FALSE(r.app.model.TableChanged);
}

// Escape cancels from every control, as "&Abbruch" does; Enter on a type
// row is "&OK" with that type.
TEST(Sizer, EscapeFromEveryControlEnterInTheTypeList) {
  for (const char* from : {"Eingabe", "PartSysList", "Btn(0)", "Btn(1)"}) {
    SCOPED_TRACE(from);
    Rig r;
    r.Prepare();
    r.Select(0);
    r.ui.modalScripts["Sizer"].push_back([&](ui::Form& f) {
      TypeSize(f, "100");
      ASSERT_TRUE(ui::user::Focus(f, *f.Find(from)));
      test::Press(f, ui::kKeyEscape);
      EXPECT_TRUE(f.unloaded);
    });
    r.Press(0);
    EXPECT_EQ(r.app.model.NewSizeMB, -1);
    EXPECT_EQ(r.Writes(), 0);
  }
  Rig r;
  r.Prepare();
  r.Select(0);
  r.ui.modalScripts["Sizer"].push_back([&](ui::Form& f) {
    TypeSize(f, "100");
    test::Tab(f);
    EXPECT_EQ(f.focused, "PartSysList");
    test::Press(f, ui::kKeyDown);  // 06h to 07h
    test::Press(f, ui::kKeyEnter);
    EXPECT_TRUE(f.unloaded);
  });
  r.Press(0);
  EXPECT_EQ(r.table().Type(0), 0x07);
}

TEST(Sizer, BadInputIsRefusedAndTheMaximumShownAgain) {
  // 10 cylinders of 255 x 63 free behind the first track.
  Rig r(10, 255, 63);
  r.Prepare();
  r.Select(0);
  // 160650 - 63 = 160587 sectors, about 78.41 MB.
  const double max = (10.0 * kCyl255 - 63) / 2048;
  // "79" is just over the maximum and "1.000" means a thousand here. "7" lies within the range but
  // comes to 14336 + 63 = 14399 sectors, less than one cylinder of 16065, so it is refused by the
  // same box.
  const char* bad[] = {"", "text", "0", "-5", "79", "1.000", "7"};  // 7 MB is no whole cylinder
  r.ui.modalScripts["Sizer"].push_back([&](ui::Form& f) {
    for (const char* text : bad) {
      // Queued before the click, since the message box takes its answer while the click is still
      // being handled.
      r.ui.answers.push_back(ui::kResultOk);
      const std::size_t shown = r.ui.messages.size();
      // Cleared each round, so a tone found below belongs to this refusal and not to an earlier
      // one.
      r.machine.tones.clear();
      TypeSize(f, text);
      test::Click(f, "Btn", 0);
      ASSERT_EQ(r.ui.messages.size(), shown + 1) << text;
      EXPECT_EQ(r.ui.messages.back().text, kInvalid);
      EXPECT_EQ(r.ui.messages.back().style, ui::kOkOnly);
      EXPECT_FALSE(r.machine.tones.empty()) << "warning beep before the box";
      // The dialog stays open after a refusal, which lets the loop try the next text in the same
      // form.
      EXPECT_FALSE(f.unloaded) << text;
      EXPECT_EQ(f("Eingabe").text, SizerNumberText(max, ','));
      EXPECT_EQ(f("Eingabe").selLength, static_cast<int>(f("Eingabe").text.size()));
      EXPECT_EQ(f.focused, "Eingabe");
    }
    test::Click(f, "Btn", 1);  // Abbruch
  });
  r.Press(0);
  EXPECT_EQ(r.app.model.NewSizeMB, -1);
  EXPECT_EQ(r.Writes(), 0);
}

TEST(Sizer, ClosedWithoutOkIsACancel) {
  Rig r;
  r.Prepare();
  r.Select(0);
  // Unloads the form with neither button pressed, so no handler had a chance to set a result.
  r.ui.modalScripts["Sizer"].push_back([](ui::Form& f) { f.Unload(); });
  r.Press(0);
  EXPECT_EQ(r.Writes(), 0);
  EXPECT_FALSE(r.app.model.TableChanged);
}

// Whatever is typed, what reaches the disk is a valid entry inside the
// chosen free area, or nothing.
TEST(Sizer, NoInputWritesAnInvalidEntry) {
  // A fixed seed: the generator's sequence is laid down by the standard, so a failing round comes
  // back in the next run.
  std::mt19937 random(20261221);
  const std::string alphabet = "0123456789.,,e- x";
  struct Disk { int c, h, s; std::uint32_t used; };
  // The disks cover the different shapes of a free area: behind the first track, on small disks,
  // starting unaligned at 63 + 206785 = 206848, with one head, where a cylinder is 63 sectors, and
  // a last area of 16065 - 63 = 16002 sectors, too small for a whole cylinder.
  const Disk disks[] = {{1024, 255, 63, 0}, {3, 255, 63, 0}, {200, 16, 63, 0},
                        {1024, 255, 63, 206785}, {50, 1, 63, 0}, {1024, 255, 63, 1023 * 16065}};
  int accepted = 0;
  for (int round = 0; round < 600; ++round) {
    const Disk& d = disks[round % std::size(disks)];
    Rig r(d.c, d.h, d.s);
    if (d.used) PutEntry(r.mbr(), 1, 0, 0x83, 63, d.used);
    r.Prepare();
    // On a disk with a partition, that partition is row 0 and the free area follows it.
    const int row = d.used ? 1 : 0;
    ASSERT_EQ(r.app.model.Rows[row].kind, ListRow::Kind::Free);
    // A copy, because a successful creation refreshes the list and the row would no longer
    // describe the area that was chosen.
    const ListRow area = r.app.model.Rows[row];
    r.Select(row);
    std::string text;
    const int length = static_cast<int>(random() % 9);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    // Random characters seldom make a useful size, so about a third of the rounds use a
    // well-formed number up to 99999 / 64, some 1562 MB.
    if (random() % 3 == 0) text = SizerNumberText((random() % 100000) / 64.0, ',');
    r.ui.modalScripts["Sizer"].push_back([&, text](ui::Form& f) {
      TypeSize(f, text);
      r.ui.answers.push_back(ui::kResultOk);
      test::Click(f, "Btn", 0);
      // Still loaded means refused: the dialog would wait for more input, so the script cancels
      // it. The text is captured by value, the rest by reference.
      if (!f.unloaded) {
        r.ui.answers.clear();
        test::Click(f, "Btn", 1);
      }
    });
    r.Press(0);
    // Nothing written is a valid outcome for a round; the count after the loop makes sure it is
    // not the usual one by accident.
    if (r.Writes() == 0) continue;
    ++accepted;
    SCOPED_TRACE(text);
    const ConstSectorView t = r.table();
    const int slot = d.used ? 1 : 0;
    const std::int64_t start = t.StartLba(slot), count = t.SectorCount(slot);
    const std::int64_t cyl = std::int64_t{d.h} * d.s;
    EXPECT_EQ(start, area.gapStart);
    EXPECT_GT(count, 0);
    EXPECT_LE(start + count, area.gapStart + area.gapLength);
    // Behind the first track the count itself is not a multiple of the cylinder. It is 63 short of
    // one with 63 sectors per track, so the end is checked instead.
    if (start == d.s)
      EXPECT_EQ((start + count) % cyl, 0) << "ends on a cylinder boundary";
    else
      EXPECT_EQ(count % cyl, 0) << "whole cylinders";
    const std::int64_t last = start + count - 1;
    // The expected address is worked out from the LBA alone, so this checks the stored CHS fields
    // against the stored start and count.
    EXPECT_EQ(t.EndChs(slot), Chs::Pack(last / cyl, static_cast<int>(last % cyl / d.s),
                                        static_cast<int>(last % d.s + 1)));
    EXPECT_EQ(t.StartChs(slot), Chs::Pack(start / cyl, static_cast<int>(start % cyl / d.s),
                                          static_cast<int>(start % d.s + 1)));
  }
  EXPECT_GT(accepted, 50) << "the inputs reach the disk often enough to mean something";
}

// ---- creating -----------------------------------------------------------

TEST(CreatePartition, WritesTheEntryAndTheFirstSector) {
  Rig r;
  r.Prepare();
  r.Select(0);
  r.ui.modalScripts["Sizer"].push_back(Enter("100", 39));  // "63h GNU HURD"
  r.Press(0);
  const ConstSectorView t = r.table();
  EXPECT_EQ(t.Type(0), 0x63);
  EXPECT_EQ(t.Status(0), 0);
  EXPECT_EQ(t.StartLba(0), 63u);
  EXPECT_EQ(t.SectorCount(0), 192717u);
  EXPECT_EQ(t.StartChs(0), Chs::Pack(0, 1, 1));
  EXPECT_EQ(t.EndChs(0), Chs::Pack(11, 254, 63));
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(t.InUse(i));
  EXPECT_TRUE(t.HasBootSignature());
  FakeDisk::SectorBytes w;
  w.fill(0x57);
  EXPECT_EQ(r.disk.ReadLba(63), w);
  // The first sector before the table that makes the partition visible.
  const std::vector<std::pair<std::uint64_t, int>> writes{{63, 1}, {0, 1}};
  EXPECT_EQ(r.disk.WriteLog(), writes);
  EXPECT_TRUE(r.app.model.TableChanged);
  // Refreshed: the new partition is listed, the rest of the disk is free.
  EXPECT_EQ(r.Rows()[0].rfind("\u2022│1│Unix,Mach       │", 0), 0u) << r.Rows()[0];
  EXPECT_EQ(r.app.model.Rows[1].kind, ListRow::Kind::Free);
  EXPECT_EQ(r.app.model.UsedCount, 1);
  EXPECT_EQ(r.app.mainForm("PartLst", 0).listIndex, -1);
}

// A write that takes longer than the notice's delay is said while it runs:
// the table's write in Neu, the old boot sector's, and the table's in
// Start festl.; quick writes show nothing.
TEST(CreatePartition, ASlowWriteSaysWhatItWrites) {
  struct Case {
    const char* what;
    std::uint64_t slowLba;  // the write that takes long, or none
    const char* line;       // what the notice says, nullptr: no notice
  };
  const Case cases[] = {
      {"the table", 0, "Schreibe die Partitionstabelle"},
      {"the old boot sector", 63, "Lösche den alten Boot-Sektor"},
      {"nothing slow", 1u << 30, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.Prepare();
    r.Select(0);
    r.disk.onTransfer = [&](const FakeDisk::Transfer& t) -> DiskStatus {
      if (t.write && r.disk.Lba(t.cylinder, t.head, t.sector) == c.slowLba)
        std::this_thread::sleep_for(std::chrono::milliseconds(kSlowWriteMs + 200));
      return 0;
    };
    r.ui.modalScripts["Sizer"].push_back(Enter("100"));
    r.Press(0);
    EXPECT_EQ(r.table().Type(0), 0x06);
    std::vector<std::string> notices;
    for (const std::string& e : r.ui.events)
      if (e.find("Hinweis") != std::string::npos) notices.push_back(e);
    if (!c.line) {
      EXPECT_TRUE(notices.empty());
      continue;
    }
    EXPECT_EQ(notices, (std::vector<std::string>{"modeless:Hinweis", "close:Hinweis"}));
    ASSERT_EQ(r.ui.updates["Hinweis"].size(), 1u);
    EXPECT_EQ(r.ui.updates["Hinweis"][0]("HwLbl").text, c.line);
  }
  // Start festl. on the new partition, its write slow.
  Rig r;
  PutEntry(r.mbr(), 1, 0, 0x06, 63, 50000);
  r.Prepare();
  r.Select(0);
  r.disk.onTransfer = [](const FakeDisk::Transfer& t) -> DiskStatus {
    if (t.write) std::this_thread::sleep_for(std::chrono::milliseconds(kSlowWriteMs + 200));
    return 0;
  };
  r.Press(2);
  EXPECT_EQ(r.table().Status(0), 0x80);
  ASSERT_EQ(r.ui.updates["Hinweis"].size(), 1u);
  EXPECT_EQ(r.ui.updates["Hinweis"][0]("HwLbl").text, "Schreibe die Partitionstabelle");
  EXPECT_EQ(r.ui.events.back(), "close:Hinweis");
}

TEST(CreatePartition, CarriesTheSignatureCorrectedAtTheRefresh) {
  Rig r;
  // Undoes what the rig's constructor wrote, before Prepare reads the sector.
  r.mbr()[510] = r.mbr()[511] = 0;
  r.ui.answers.push_back(ui::kResultOk);  // "... wird von VARNO jetzt korrigiert."
  r.Prepare();
  // The correction lives in the program's image of the sector; creating a partition writes that
  // image, and the signature reaches the disk with it.
  EXPECT_FALSE(r.table().HasBootSignature()) << "not written by the refresh itself";
  r.Select(0);
  r.ui.modalScripts["Sizer"].push_back(Enter("100"));
  r.Press(0);
  EXPECT_TRUE(r.table().HasBootSignature());
  EXPECT_EQ(r.table().SectorCount(0), 192717u);
}

TEST(CreatePartition, TheProposedMaximumFillsTheAreaInWholeCylinders) {
  Rig r(16, 16, 63);
  r.Prepare();
  r.Select(0);
  // Keeps the proposal: 16 * 1008 - 63 = 16065 sectors, exactly up to the end of the disk. If the
  // text lost a single sector, 16064 + 63 would fall short of the 16th cylinder and the partition
  // would shrink to 15.
  r.ui.modalScripts["Sizer"].push_back(Enter());
  r.Press(0);
  const ConstSectorView t = r.table();
  EXPECT_EQ(t.Type(0), 0x06);  // the default row
  EXPECT_EQ(t.StartLba(0), 63u);
  EXPECT_EQ(t.SectorCount(0), 16u * 1008 - 63);
  EXPECT_EQ(t.EndChs(0), Chs::Pack(15, 15, 63));
  EXPECT_EQ(r.app.model.Rows[1].kind, ListRow::Kind::Filler) << "no free area is left";
}

TEST(CreatePartition, TakesTheLowestFreeSlot) {
  Rig r;
  PutEntry(r.mbr(), 1, 0x80, 0x83, 63, 100 * kCyl255 - 63);
  // Slots 1 and 3 are taken. The new entry goes to slot 2, index 1, because it is the lowest empty
  // one; the position of the free area on the disk plays no part.
  PutEntry(r.mbr(), 3, 0, 0x07, 200 * kCyl255, 100 * kCyl255);
  r.Prepare();
  ASSERT_EQ(r.app.model.Rows[1].kind, ListRow::Kind::Free);  // cylinders 100..199
  r.Select(1);
  r.ui.modalScripts["Sizer"].push_back(Enter("50"));
  r.Press(0);
  const ConstSectorView t = r.table();
  EXPECT_EQ(t.Type(1), 0x06);
  EXPECT_EQ(t.StartLba(1), 100u * kCyl255);
  EXPECT_EQ(t.SectorCount(1), 6u * kCyl255);  // 102400 sectors = 6.37 cylinders
  EXPECT_EQ(t.StartChs(1), Chs::Pack(100, 0, 1));
  EXPECT_EQ(t.EndChs(1), Chs::Pack(105, 254, 63));
  EXPECT_EQ(t.Status(0), 0x80) << "the others stay as they were";
  EXPECT_EQ(t.Type(2), 0x07);
  // The first sector is found from the area's start, cylinder 100, head 0, sector 1.
  EXPECT_EQ(r.disk.ReadLba(100 * kCyl255)[0], 0x57);
}

// Beyond cylinder 1023 the CHS fields wrap; the first sector goes by its
// LBA through the extensions (one request, retried like any write), never
// to the sector the wrapped address would name, and not at all where the
// extensions are missing.
TEST(CreatePartition, BeyondCylinder1023TheFirstSectorGoesByLba) {
  enum Fault { kNone, kOnce, kForGood };
  struct Case {
    const char* what;
    std::uint32_t areaStart;  // partition 1 runs from 63 to here
    bool extensions;
    Fault fault;  // of the first sector's write request
    bool firstWritten;
  };
  const Case cases[] = {
      {"aligned area", 1100 * kCyl255, true, kNone, true},
      {"unaligned area", 1100 * kCyl255 + 1000, true, kNone, true},
      {"no extensions", 1100 * kCyl255, false, kNone, false},
      {"failing once, the retry works", 1100 * kCyl255, true, kOnce, true},
      {"failing for good", 1100 * kCyl255, true, kForGood, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r(1024, 255, 63, 1200ULL * kCyl255, BiosMode::Modern);
    PutEntry(r.mbr(), 1, 0, 0x07, 63, c.areaStart - 63);
    // What the wrapped address would name: a sector inside partition 1.
    const std::uint32_t cylinder = c.areaStart / kCyl255, head = c.areaStart % kCyl255 / 63,
                        sector = c.areaStart % 63 + 1;
    const std::uint64_t wrapped = c.areaStart - 1024 * kCyl255;
    r.disk.WriteLba(wrapped, std::vector<std::uint8_t>(512, 0xEE));
    r.disk.WriteLba(c.areaStart, std::vector<std::uint8_t>(512, 0xEB));
    r.Prepare();
    ASSERT_EQ(r.app.model.TotalSectors, 1200 * kCyl255);
    ASSERT_EQ(r.app.model.Rows[1].kind, ListRow::Kind::Free);
    // A BIOS without the extensions: the model says so.
    if (!c.extensions) r.app.model.ExtensionsPresent = false;
    if (c.fault != kNone) r.disk.failWriteRequest[1] = {kStatusTimeout, c.fault == kForGood};
    if (c.fault == kForGood) r.ui.answers.push_back(ui::kResultOk);
    r.Select(1);
    r.ui.modalScripts["Sizer"].push_back(Enter("100"));
    const int code = EndCode([&] { r.Press(0); });
    EXPECT_EQ(code, c.fault == kForGood ? 1 : -1000);
    // A first sector that cannot be written ends the program before the
    // table shows the partition.
    const bool tableWritten = c.fault != kForGood;
    const ConstSectorView t = r.table();
    EXPECT_EQ(t.InUse(1), tableWritten);
    if (tableWritten) {
      EXPECT_EQ(t.StartLba(1), c.areaStart);
      EXPECT_EQ(t.StartChs(1), Chs::Pack(cylinder - 1024, head, sector));
    }
    EXPECT_EQ(r.disk.ReadLba(wrapped)[0], 0xEE) << "another area was overwritten";
    EXPECT_EQ(r.disk.SectorCopy(c.areaStart),
              std::vector<std::uint8_t>(512, c.firstWritten ? 0x57 : 0xEB));
    std::vector<std::pair<std::uint64_t, int>> writes;
    if (c.firstWritten) writes.push_back({c.areaStart, 1});
    if (tableWritten) writes.push_back({0, 1});
    EXPECT_EQ(r.disk.WriteLog(), writes);
    // The first sector by one extended request: no CHS write but sector 1's.
    for (const FakeDisk::Transfer& w : r.disk.log)
      if (w.write && !w.extended) {
        EXPECT_EQ(w.lba, 0u);
      }
    EXPECT_EQ(r.disk.writeRequests, c.extensions && tableWritten ? 2 : 1);
    if (c.fault == kForGood) {
      EXPECT_EQ(r.disk.writes, DiskService::kAttempts);
      EXPECT_NE(r.ui.messages.back().text.find(kWriteFailed), std::string::npos);
      EXPECT_FALSE(r.app.model.TableChanged);
    } else {
      EXPECT_TRUE(r.app.model.TableChanged);
    }
  }
}

TEST(CreatePartition, AnUnalignedAreaGetsItsFirstSectorWritten) {
  Rig r;
  PutEntry(r.mbr(), 1, 0, 0x83, 2048, 204800);  // ends at 206847
  // The start of cylinder 12, where the new partition's first sector would land if its head and
  // sector, 223 and 20, were ignored.
  r.disk.WriteLba(12 * kCyl255, std::vector<std::uint8_t>(512, 0xEE));  // inside partition 1
  r.Prepare();
  ASSERT_EQ(r.app.model.Rows[2].kind, ListRow::Kind::Free);
  // Row 0 is the free space in front of partition 1 and row 1 the partition, so the area behind it
  // is row 2.
  r.Select(2);
  r.ui.modalScripts["Sizer"].push_back(Enter("100"));
  r.Press(0);
  EXPECT_EQ(r.table().StartLba(1), 206848u);
  EXPECT_EQ(r.table().StartChs(1), Chs::Pack(12, 223, 20));
  EXPECT_EQ(r.disk.ReadLba(206848)[0], 0x57);
  EXPECT_EQ(r.disk.ReadLba(12 * kCyl255)[0], 0xEE);
}

TEST(CreatePartition, RefusesWithoutAFreeRowOrSlot) {
  {  // nothing selected, a partition row, a filler row
    Rig r;
    PutEntry(r.mbr(), 1, 0, 0x06, 63, 1000);
    r.Prepare();
    // The same box answers all three cases; each round queues its own answer for it.
    for (int row : {-1, 0, 5}) {
      r.Select(row);
      r.ui.answers.push_back(ui::kResultOk);
      r.Press(0);
      EXPECT_EQ(r.ui.messages.back().text,
                "Wählen Sie zuerst einen freien Speicherbereich\raus der Liste links oben aus.")
          << row;
      EXPECT_EQ(r.ui.messages.back().style, ui::kInformation);
    }
    EXPECT_EQ(r.Writes(), 0);
  }
  {  // four entries
    Rig r;
    // Entry k starts at 63 + 1000k and has 500 sectors, so space remains between the entries while
    // no slot does.
    for (int k = 1; k <= 4; ++k) PutEntry(r.mbr(), k, 0, 0x06, 63 + 1000 * k, 500);
    r.Prepare();
    r.Select(0);
    r.ui.answers.push_back(ui::kResultOk);
    r.Press(0);
    EXPECT_EQ(r.ui.messages.back().text, "Es können maximal nur 4\rPartitionen angelegt werden.");
    EXPECT_EQ(r.Writes(), 0);
    // The refusal comes before the size dialog is opened, so nobody types a size in vain.
    EXPECT_TRUE(r.ui.events.empty()) << "no dialog";
  }
}

// ---- deleting -----------------------------------------------------------

TEST(DeletePartition, AsksThenClearsTheWholeEntry) {
  Rig r;
  PutEntry(r.mbr(), 2, 0x80, 0x05, 63, 100 * kCyl255 - 63);
  // 1CEh is where entry 2 starts, 446 + 16. The byte is set so that a delete which left the CHS
  // fields alone would fail the loop over the 16 bytes below.
  r.disk.Sector(0)[0x1CE + 1] = 1;  // a CHS byte
  r.disk.WriteLba(63, std::vector<std::uint8_t>(512, 0xAB));
  r.Prepare();
  r.Select(0);
  r.ui.answers.push_back(ui::kResultNo);
  r.Press(1);
  // An extended entry: the question names its logical drives (none here,
  // its first sector has no 55h AAh).
  EXPECT_EQ(r.ui.messages.back().text,
            "Sind Sie sicher, daß Sie die ausgewählte\rPartition löschen wollen?\r"
            "Sie enthält keine logischen Laufwerke.");
  // The second button, No, is the default, so a hasty Enter deletes nothing.
  EXPECT_EQ(r.ui.messages.back().style, ui::kYesNo + ui::kDefaultButton2);
  // No leaves the disk and the flag as they were.
  EXPECT_EQ(r.Writes(), 0);
  EXPECT_FALSE(r.app.model.TableChanged);

  r.Select(0);
  r.ui.answers.push_back(ui::kResultYes);
  r.Press(1);
  const FakeDisk::SectorBytes mbr = r.disk.Mbr();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mbr[0x1CE + i], 0) << i;
  EXPECT_EQ(r.disk.ReadLba(63)[0], 0xAB) << "the partition's sectors are not touched";
  EXPECT_TRUE(r.app.model.TableChanged);
  EXPECT_EQ(r.app.model.UsedCount, 0);
  // With the last partition gone the delete button is disabled.
  EXPECT_FALSE(r.app.mainForm("Btn", 1).enabled);
}

TEST(DeletePartition, NeedsAPartitionRow) {
  Rig r;
  PutEntry(r.mbr(), 1, 0, 0x06, 63, 1000);
  r.Prepare();
  r.Select(1);  // the free row
  r.ui.answers.push_back(ui::kResultOk);
  r.Press(1);
  EXPECT_EQ(r.ui.messages.back().text,
            "Wählen Sie zuerst eine bestehende Partition\raus der Liste links oben aus.");
  EXPECT_EQ(r.Writes(), 0);
}

// ---- activating ---------------------------------------------------------

TEST(SetActivePartition, Cases) {
  struct Entry { std::uint8_t status, type; };
  struct Case {
    const char* what;
    std::array<Entry, 4> before;
    int slot;  // 1..4
    std::array<Entry, 4> after;
  };
  // Activating sets the chosen status to 80h and the other three to 0, whatever they held, and
  // takes the bit 10h off the chosen type if it is a hidden one: 16h becomes 06h and 1Fh becomes
  // 0Fh. Hidden types in the other slots stay, as 1Ch does in the third case.
  const Case cases[] = {
      {"entry 3 over entry 1", {{{0x80, 0x06}, {0, 0x83}, {0, 0x07}, {0, 0}}}, 3,
       {{{0, 0x06}, {0, 0x83}, {0x80, 0x07}, {0, 0}}}},
      {"hidden 16h becomes 06h", {{{0, 0x16}, {0, 0}, {0, 0}, {0, 0}}}, 1,
       {{{0x80, 0x06}, {0, 0}, {0, 0}, {0, 0}}}},
      {"83h stays 83h, other hidden types stay hidden",
       {{{0, 0x1C}, {0, 0x83}, {0, 0}, {0, 0}}}, 2, {{{0, 0x1C}, {0x80, 0x83}, {0, 0}, {0, 0}}}},
      {"status of empty slots and odd values cleared",
       {{{0x01, 0x0C}, {0x80, 0}, {0x7F, 0x1F}, {0x55, 0}}}, 3,
       {{{0, 0x0C}, {0, 0}, {0x80, 0x0F}, {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    for (int k = 1; k <= 4; ++k)
      PutEntry(r.mbr(), k, c.before[k - 1].status, c.before[k - 1].type,
               static_cast<std::uint32_t>(63 + 100000 * (k - 1)), 50000);
    r.Prepare();
    // The row has to be searched for: the entries are 100000 sectors apart and 50000 long, so free
    // areas are listed between them and a row number is not the slot number.
    int row = -1;
    for (int i = 0; i < static_cast<int>(r.app.model.Rows.size()); ++i)
      if (r.app.model.Rows[i].kind == ListRow::Kind::Partition && r.app.model.Rows[i].entry == c.slot)
        row = i;
    ASSERT_GE(row, 0);
    r.Select(row);
    r.Press(2);
    const ConstSectorView t = r.table();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(t.Status(i), c.after[i].status) << "entry " << i + 1;
      EXPECT_EQ(t.Type(i), c.after[i].type) << "entry " << i + 1;
      // Checked for the empty slots too: their start fields are filled above and must come through
      // unchanged.
      EXPECT_EQ(t.StartLba(i), 63u + 100000 * i) << "LBA untouched";
    }
    // Activating does not count as a change of the table, so it leads to no restart offer at the
    // end.
    EXPECT_FALSE(r.app.model.TableChanged);
    EXPECT_EQ(r.Rows()[row].substr(0, 1), "A");
  }
}

// ---- hiding and unhiding -------------------------------------------------

TEST(HideAndUnhide, OverTheTypes) {
  const std::string notHideable =
      "Nur Partitionen der Typen FAT, NTFS und HPFS können\rversteckt werden.\r\rDer von Ihnen "
      "gewählte Eintrag gehört nicht dazu.";
  const std::string hidden = "Diese Partition ist bereits ausgeblendet.";
  const std::string shown = "Diese Partition ist bereits eingeblendet.";
  struct Case {
    std::uint8_t type;
    bool hide;
    std::uint8_t result;  // the type afterwards
    std::string box;      // "" = no box, the type is written
  };
  std::vector<Case> cases;
  for (std::uint8_t t : {0x01, 0x04, 0x06, 0x07, 0x0B, 0x0C, 0x0E}) {
    // Hiding adds 10h to the type: 06h becomes 16h and 0Bh becomes 1Bh.
    const auto h = static_cast<std::uint8_t>(t | 0x10);
    cases.push_back({t, true, h, ""});
    cases.push_back({h, false, t, ""});
    cases.push_back({h, true, h, hidden});
    cases.push_back({t, false, t, shown});
  }
  // The extended types are here for unhiding alone, because hiding them brings a warning box,
  // which the next test covers.
  cases.push_back({0x15, false, 0x05, ""});
  cases.push_back({0x1F, false, 0x0F, ""});
  // 12h and 10h carry the bit 10h, yet 02h and 00h beneath it are not hideable types. Testing the
  // bit by itself would take them for hidden partitions.
  for (std::uint8_t t : {0x83, 0x0A, 0x99, 0x12, 0x10, 0x82})
    for (bool hide : {true, false}) cases.push_back({t, hide, t, notHideable});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.type} << (c.hide ? " hide" : " unhide"));
    Rig r;
    PutEntry(r.mbr(), 2, 0x80, c.type, 63, 10000);
    r.Prepare();
    r.Select(0);
    if (!c.box.empty()) r.ui.answers.push_back(ui::kResultOk);
    r.Press(c.hide ? 11 : 12);
    EXPECT_EQ(r.table().Type(1), c.result);
    EXPECT_EQ(r.table().Status(1), 0x80) << "hiding keeps the active flag";
    // A refusal shows its box and writes nothing; a success writes the table once and shows no
    // box.
    EXPECT_EQ(r.Writes(), c.box.empty() ? 1 : 0);
    if (!c.box.empty()) {
      ASSERT_EQ(r.ui.messages.size(), 1u);
      EXPECT_EQ(r.ui.messages[0].text, c.box);
      EXPECT_EQ(r.ui.messages[0].style, ui::kOkOnly);
    } else {
      EXPECT_TRUE(r.ui.messages.empty());
    }
    EXPECT_TRUE(r.machine.tones.empty()) << "these boxes come without a tone";
    EXPECT_FALSE(r.app.model.TableChanged);
  }
}

TEST(HideAndUnhide, ExtendedPartitionsWarnBeforeTheWrite) {
  for (std::uint8_t t : {0x05, 0x0F}) {
    Rig r;
    PutEntry(r.mbr(), 1, 0, t, 63, 10000);
    r.Prepare();
    r.Select(0);
    // Holds how many boxes had been shown when the first write began; -1 means that no write has
    // happened yet.
    int writesWhenShown = -1;
    r.ui.answers.push_back(ui::kResultOk);
    r.disk.onTransfer = [&](const FakeDisk::Transfer& tr) -> DiskStatus {
      // The test for a negative value keeps the first write's count. Later transfers, such as
      // those of the refresh, must not replace it.
      if (tr.write && writesWhenShown < 0) writesWhenShown = static_cast<int>(r.ui.messages.size());
      return 0;
    };
    r.Press(11);
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_EQ(r.ui.messages[0].text.rfind(
                  "Wichtiger Hinweis:\r\rSie haben soeben eine erweiterte Partition versteckt!", 0),
              0u);
    EXPECT_NE(r.ui.messages[0].text.find("\r\rUm wieder auf die logischen Laufwerke zugreifen"),
              std::string::npos);
    EXPECT_EQ(writesWhenShown, 1) << "the box comes before the write";
    EXPECT_EQ(r.table().Type(0), t | 0x10);
  }
}

// ---- moving -------------------------------------------------------------

TEST(MoveEntry, Cases) {
  struct Case {
    const char* what;
    std::array<std::uint8_t, 4> types;  // 0 = empty slot
    int slot;
    int button;  // 9 up, 10 down
    std::array<std::uint8_t, 4> after;
    bool bell;
  };
  // A move swaps the entry with its neighbour, empty or not: types 0, 06h, 83h, 0 with entry 2
  // moved down become 0, 83h, 06h, 0. At either end there is no neighbour, so the bell rings and
  // nothing is written.
  const Case cases[] = {
      {"entry 2 up into an empty slot 1", {0, 0x06, 0, 0}, 2, 9, {0x06, 0, 0, 0}, false},
      {"entry 2 down over entry 3", {0, 0x06, 0x83, 0}, 2, 10, {0, 0x83, 0x06, 0}, false},
      {"entry 3 down into an empty slot 4", {0x07, 0, 0x0C, 0}, 3, 10, {0x07, 0, 0, 0x0C}, false},
      {"slot 1 up rings the bell", {0x06, 0x83, 0, 0}, 1, 9, {0x06, 0x83, 0, 0}, true},
      {"slot 4 down rings the bell", {0, 0, 0, 0x83}, 4, 10, {0, 0, 0, 0x83}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    for (int k = 1; k <= 4; ++k)
      if (c.types[k - 1]) PutEntry(r.mbr(), k, k == c.slot ? 0x80 : 0, c.types[k - 1],
                                   static_cast<std::uint32_t>(1000 * k), 500);
    r.Prepare();
    int row = -1;
    for (int i = 0; i < static_cast<int>(r.app.model.Rows.size()); ++i)
      if (r.app.model.Rows[i].entry == c.slot) row = i;
    ASSERT_GE(row, 0);
    r.Select(row);
    r.Press(c.button);
    const ConstSectorView t = r.table();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Type(i), c.after[i]) << "slot " << i + 1;
    // Finds the new slot by the active flag, which has to travel with the entry. If it were lost,
    // 0 would be returned and the start check would look at index -1.
    const int moved = [&] {
      for (int i = 0; i < 4; ++i) if (t.IsActive(i)) return i + 1;
      return 0;
    }();
    EXPECT_EQ(t.StartLba(moved - 1), 1000u * c.slot) << "the whole entry moves";
    EXPECT_EQ(t.SectorCount(moved - 1), 500u);
    EXPECT_EQ(r.Writes(), c.bell ? 0 : 1);
    EXPECT_EQ(r.machine.tones.size(), c.bell ? 1u : 0u);
    EXPECT_TRUE(r.ui.messages.empty());
    EXPECT_FALSE(r.app.model.TableChanged);
    // The same row stays selected and shows the moved partition.
    EXPECT_EQ(r.app.mainForm("PartLst", 0).listIndex, row);
    // The row keeps its place because the partition still lies where it did on the disk; what
    // changes is the slot number it shows.
    EXPECT_EQ(r.app.model.Rows[row].entry, moved);
  }
}

TEST(MoveEntry, WritesTheDisksTableNotTheCorrectedImage) {
  Rig r;
  std::uint8_t* mbr = r.mbr();
  mbr[510] = mbr[511] = 0;  // no signature
  // A mark in the boot code: after the move it tells whether the sector came from the disk or from
  // the program's image.
  mbr[100] = 0x42;
  PutEntry(mbr, 1, 0, 0x06, 63, 1000);
  r.ui.answers.push_back(ui::kResultOk);  // correct it (in memory)
  r.Prepare();
  // Makes the image differ from the disk in a byte that the move has no reason to touch.
  r.app.model.MbrImage[100] = 0x99;  // an in-memory change
  r.Select(0);
  r.ui.answers.push_back(ui::kResultOk);  // the refresh asks again
  // The move reads sector 0 again, swaps the entries in that copy and writes it. The disk
  // therefore keeps its 42h and its missing signature, while a write of the image would have
  // stored 99h and 55h AAh.
  r.Press(10);
  const FakeDisk::SectorBytes after = r.disk.Mbr();
  EXPECT_EQ(after[510], 0);
  EXPECT_EQ(after[100], 0x42);
  EXPECT_EQ(r.table().Type(1), 0x06);
}

TEST(MoveEntry, AFailedReadEndsTheProgramBeforeAnyWrite) {
  Rig r;
  PutEntry(r.mbr(), 1, 0, 0x06, 63, 1000);
  r.Prepare();
  r.Select(0);
  // Installed after Prepare, which needs to read the disk itself. Writes would still succeed, so
  // an empty write log shows that none was tried.
  r.disk.onTransfer = [](const FakeDisk::Transfer& t) -> DiskStatus {
    return t.write ? 0 : kStatusTimeout;
  };
  r.ui.answers.push_back(ui::kResultOk);
  // The failed read ends the program through the fatal box, with exit code 1.
  EXPECT_EQ(EndCode([&] { r.Press(10); }), 1);
  EXPECT_NE(r.ui.messages.back().text.find("Von der Festplatte konnte nicht gelesen werden."),
            std::string::npos);
  EXPECT_EQ(r.Writes(), 0);
}

// ---- failed writes --------------------------------------------------------

// Each operation with its first (and for create its second) write request
// failing: refused outright (nothing stored), or stored but its flush
// failing for good (the data are in the image, not known to be durable),
// or failing once (the retry works). A failure ends the program through the
// fatal box without refreshing the window; the disk then holds the sectors
// written so far.
TEST(PartitionOperations, WhatTheDiskHoldsWhenAWriteFails) {
  struct Operation {
    const char* name;
    int button;
    int answer;  // a question to answer, 0 = none
    std::uint8_t type;  // of entry 1, 0 = an empty disk
    int writes;  // write requests of the operation
  };
  const Operation operations[] = {
      {"create", 0, 0, 0, 2},         {"delete", 1, ui::kResultYes, 0x06, 1},
      {"activate", 2, 0, 0x16, 1},    {"hide", 11, 0, 0x06, 1},
      {"unhide", 12, 0, 0x16, 1},     {"move down", 10, 0, 0x06, 1},
  };
  enum Fault { kRefused, kFlushFails, kOnce };
  for (const Operation& op : operations) {
    // The sectors 0 and 63 as the operation leaves them when nothing fails.
    auto setUp = [&op](Rig& r) {
      if (op.type) PutEntry(r.mbr(), 1, 0, op.type, 63, 100 * kCyl255 - 63);
      r.disk.WriteLba(63, std::vector<std::uint8_t>(512, 0xEB));
      r.Prepare();
      r.Select(0);
      if (op.answer) r.ui.answers.push_back(op.answer);
      if (op.button == 0) r.ui.modalScripts["Sizer"].push_back(Enter("100"));
    };
    Rig good;
    setUp(good);
    const FakeDisk::SectorBytes initialMbr = good.disk.Mbr();
    good.Press(op.button);
    const FakeDisk::SectorBytes newMbr = good.disk.Mbr(), newFirst = good.disk.ReadLba(63);
    ASSERT_NE(newMbr, initialMbr) << op.name << " changes the table";

    for (int request = 1; request <= op.writes; ++request) {
      for (Fault fault : {kRefused, kFlushFails, kOnce}) {
        SCOPED_TRACE(testing::Message() << op.name << ", write " << request << ", fault " << fault);
        Rig r;
        setUp(r);
        const FakeDisk::SectorBytes oldMbr = r.disk.Mbr(), oldFirst = r.disk.ReadLba(63);
        const std::vector<std::string> rowsBefore = r.Rows();
        const FakeDisk::Fault f{kStatusTimeout, fault != kOnce};
        if (fault == kFlushFails) r.disk.failFlush[request] = f;
        else r.disk.failWriteRequest[request] = f;
        if (fault != kOnce) r.ui.answers.push_back(ui::kResultOk);
        const int code = EndCode([&] { r.Press(op.button); });
        if (fault == kOnce) {
          EXPECT_EQ(code, -1000) << "a retry that works completes the operation";
          EXPECT_EQ(r.disk.Mbr(), newMbr);
          EXPECT_EQ(r.disk.ReadLba(63), newFirst);
          continue;
        }
        EXPECT_EQ(code, 1);
        EXPECT_NE(r.ui.messages.back().text.find(kWriteFailed), std::string::npos);
        EXPECT_EQ(r.ui.messages.back().style, ui::kOkOnly + ui::kCritical);
        EXPECT_EQ(r.Rows(), rowsBefore) << "the window is not updated";
        EXPECT_FALSE(r.app.model.TableChanged);
        // Sector 1 is the last write: new only once that write stored the
        // data (a failed flush). The new partition's first sector, the
        // first write of the creation, is on the disk before the table.
        const bool tableStored = request == op.writes && fault == kFlushFails;
        EXPECT_EQ(r.disk.Mbr(), tableStored ? newMbr : oldMbr);
        const bool firstStored = request > 1 || fault == kFlushFails;
        EXPECT_EQ(r.disk.ReadLba(63), firstStored ? newFirst : oldFirst);
      }
    }
  }
}

TEST(PartitionOperations, NoneActsWithoutAPartitionRow) {
  // Delete, activate, move up, move down, hide and unhide. Create is left out because it needs a
  // free row instead.
  for (int button : {1, 2, 9, 10, 11, 12}) {
    Rig r;
    PutEntry(r.mbr(), 1, 0, 0x06, 63, 1000);
    r.Prepare();
    // No selection, the free area behind the partition, and a row further down. The partition
    // itself is row 0 and is left out.
    for (int row : {-1, 1, 8}) {
      r.Select(row);
      r.ui.answers.push_back(ui::kResultOk);
      r.Press(button);
      EXPECT_EQ(r.ui.messages.back().text,
                "Wählen Sie zuerst eine bestehende Partition\raus der Liste links oben aus.")
          << button << " " << row;
    }
    EXPECT_EQ(r.Writes(), 0) << button;
  }
}

TEST(PartitionOperations, OnlyCreateAndDeleteLeadToTheRestartOffer) {
  Rig r;
  PutEntry(r.mbr(), 1, 0x80, 0x06, 63, 100 * kCyl255 - 63);
  r.Prepare();
  // The order lets each press succeed: unhide follows hide, and the move up follows the move down,
  // since an entry already in slot 1 has nowhere to go. The entry ends up in slot 1, shown and
  // active, as it began.
  for (int button : {11, 12, 2, 10, 9}) {
    r.Select(0);
    r.Press(button);
  }
  EXPECT_FALSE(r.app.model.TableChanged);
  // One partition is active and the table was not changed: no question.
  EXPECT_EQ(EndCode([&] { r.Press(6); }), 0);
  EXPECT_TRUE(r.ui.messages.empty()) << r.ui.messages.size();
}

}  // namespace
}  // namespace varno
