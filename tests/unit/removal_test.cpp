// Removing the boot manager: from the floppy copy or from the original-MBR
// copy in sector 2, every question answered each way.
#include "trackops/removal.h"

#include <gtest/gtest.h>

#include <functional>

#include "trackops/installer.h"
#include "dialogs/version.h"
#include "install_rig.h"

namespace varno {
namespace {

using test::Bytes;
using test::InstallRig;

// The texts are compared whole, with their \r line breaks, so a change of wording or of a break in
// the program fails these tests. kInsert follows a Yes to kWhichCopy; kOnDisk follows a No or a
// floppy copy that could not be used.
const std::string kTitle = "Boot-Track wiederherst.";
const std::string kWhichCopy =
    "Möchten Sie zur Wiederherstellung des orig. Boot-Tracks\rdie zuvor auf einer Diskette "
    "angefertigte Sicherheitskopie\rdavon benutzen?";
const std::string kInsert = "Legen Sie die betreffende Diskette in\rLaufwerk A: ein und klicken "
                            "Sie\rauf OK.";
const std::string kOnDisk =
    "Möchten Sie zur Wiederherstellung des\rorig. Boot-Tracks die Sicherheitskopie\rdes "
    "Original-MBR auf der Festplatte\rbenutzen?";
const std::string kDone = "Fertig! Der Bootmanager wurde von der Platte entfernt.";
const std::string kWrongLength =
    "Die Boot-Track-Kopie auf der Diskette stammt\rnicht von dieser Festplatte und kann\rdaher "
    "nicht für die Wiederherstellung\rdes hiesigen Boot-Tracks benutzt werden.";

// A disk with the boot manager installed over the rig's track, the floppy
// copy made on the way; messages, tones and counters cleared.
std::unique_ptr<InstallRig> Installed(bool image = false) {
  // With 17 sectors per track, Track(17) spans the whole first track, and a read of that track is
  // the 17-sector transfer that the failure test below picks out.
  auto r = std::make_unique<InstallRig>(17, 4, 300);
  r->ClearLoaderArea();
  if (image) r->ImageFloppy();
  else r->DirectoryFloppy();
  r->Prepare();
  // A box beyond these answers fails the test, while an answer left over goes unnoticed; each test
  // assigns its own queue over this one.
  r->ui.answers = {ui::kResultOk, ui::kResultOk};
  InstallFromMainWindow(r->app);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not compile
  // in a function that returns one.
  EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
  // Cleared only after the check above, so that the transfer count and the write log tell of the
  // removal alone.
  r->ui.messages.clear();
  r->ui.updates.clear();
  r->ui.events.clear();
  r->machine.tones.clear();
  r->disk.log.clear();
  r->disk.transfers = 0;
  return r;
}

// Compares the number of boxes first, since the loop indexes both lists. The ASSERT leaves only
// this helper: after a wrong count the calling test still goes on.
void ExpectTexts(InstallRig& r, const std::vector<std::string>& texts) {
  ASSERT_EQ(r.ui.messages.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(r.ui.messages[i].text, texts[i]) << i;
}

TEST(Remove, CancelChangesNothingAndDoesNotRefresh) {
  struct Case { std::deque<int> answers; std::vector<std::string> asked; };
  const Case cases[] = {
      {{ui::kResultCancel}, {kWhichCopy}},
      {{ui::kResultOk}, {kWhichCopy}},  // anything but Ja or Nein
      {{ui::kResultYes, ui::kResultCancel}, {kWhichCopy, kInsert}},
  };
  for (const Case& c : cases) {
    auto r = Installed();
    const Bytes track = r->Track(17);
    r->ui.answers = c.answers;
    RemoveFromMainWindow(r->app);
    ExpectTexts(*r, c.asked);
    // A refresh would have to read the disk, so a count of 0 proves there was none. Cancelling
    // later, at the on-disk question, does refresh.
    EXPECT_EQ(r->disk.transfers, 0) << "no refresh";
    EXPECT_EQ(r->Track(17), track);
  }
}

TEST(Remove, FromTheFloppyCopyRestoresTheOriginalTrack) {
  for (bool image : {false, true}) {
    SCOPED_TRACE(image);
    auto r = Installed(image);
    r->ui.answers = {ui::kResultYes, ui::kResultOk, ui::kResultOk};
    RemoveFromMainWindow(r->app);
    ExpectTexts(*r, {kWhichCopy, kInsert, kDone});
    EXPECT_EQ(r->ui.messages[0].style, ui::kYesNoCancel);
    EXPECT_EQ(r->ui.messages[1].style, ui::kOkCancel);
    EXPECT_EQ(r->ui.messages[2].style, ui::kOkOnly);
    for (const std::string& t : r->Titles()) EXPECT_EQ(t, kTitle);
    EXPECT_TRUE(r->machine.tones.empty());
    // The whole track can equal the original only because the partition table was not changed
    // since the installation; a changed table would be carried over into sector 1.
    EXPECT_EQ(r->Track(17), r->OriginalTrack(17));
    EXPECT_FALSE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
    EXPECT_TRUE(r->app.mainForm("Btn", 3).enabled) << "refreshed";
    EXPECT_FALSE(r->app.mainForm("Btn", 4).enabled);
  }
}

TEST(Remove, AWrongCopyFallsBackToTheMbrCopy) {
  auto r = Installed();
  // The copy has 63 * 512 = 32256 bytes where this disk's track has 17 * 512 = 8704, so its length
  // alone rules it out.
  r->PutBackup(Bytes(63 * 512, 0x11));
  r->ui.answers = {ui::kResultYes, ui::kResultOk, ui::kResultOk, ui::kResultOk, ui::kResultOk};
  RemoveFromMainWindow(r->app);
  ExpectTexts(*r, {kWhichCopy, kInsert, kWrongLength, kOnDisk, kDone});
  // One write of one sector at LBA 0: the refused floppy copy put nothing on the disk before the
  // fallback ran.
  EXPECT_EQ(r->disk.WriteLog(), (std::vector<std::pair<std::uint64_t, int>>{{0, 1}}));
  EXPECT_EQ(r->Sector(1), r->originalSector1);
}

// A copy of the right length without 55h AAh in its sector 1 is refused as
// sector 2 is, and the on-disk question follows.
TEST(Remove, ACopyWithoutTheSignatureFallsBackToTheMbrCopy) {
  auto r = Installed();
  Bytes copy = r->OriginalTrack(17);
  // Only the signature bytes go; the length stays 8704, so the copy passes the length check and is
  // refused for the signature alone.
  copy[510] = copy[511] = 0;
  r->PutBackup(copy);
  const Bytes track = r->Track(17);
  // The Cancel stops the fallback from writing, so the empty write log below speaks for the
  // refused floppy copy.
  r->ui.answers = {ui::kResultYes, ui::kResultOk, ui::kResultOk, ui::kResultCancel};
  RemoveFromMainWindow(r->app);
  ExpectTexts(*r, {kWhichCopy, kInsert,
                   "Die Sicherheitskopie des Boot-Tracks auf der Diskette ist\rungültig (ihrem "
                   "Sektor 1 fehlt die Signatur 55h AAh) und\rwird nicht benutzt. Die Platte "
                   "bleibt unverändert. Benutzen Sie\rzur Wiederherstellung die "
                   "Sicherheitskopie des Original-MBR\rauf der Festplatte.",
                   kOnDisk});
  EXPECT_EQ(r->ui.messages[2].style, ui::kOkOnly + ui::kCritical);
  EXPECT_TRUE(r->disk.WriteLog().empty());
  EXPECT_EQ(r->Track(17), track);
  EXPECT_EQ(r->Backup(), copy);
}

// The floppy fails while the copy is read: nothing was written, so the
// original-MBR copy in sector 2 is still there for the fallback.
TEST(Remove, AFloppyFailingPartWayStillLeavesTheMbrCopy) {
  auto r = Installed();
  r->faulty->failRead = 5;
  r->ui.answers = {ui::kResultYes, ui::kResultOk, ui::kResultOk, ui::kResultOk, ui::kResultOk};
  RemoveFromMainWindow(r->app);
  // An ASSERT, as the next line indexes the list. The text of the floppy error, message 2, is left
  // open here.
  ASSERT_EQ(r->ui.messages.size(), 5u);
  EXPECT_EQ(r->ui.messages[3].text, kOnDisk);
  EXPECT_EQ(r->Sector(1), r->originalSector1);
  EXPECT_FALSE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
}

TEST(Remove, FromTheMbrCopyWritesOnlySectorOne) {
  auto r = Installed();
  // Taken before the table is edited; below it serves only for sectors 2 to 17, which the edits do
  // not touch.
  const Bytes bootTrack = r->Track(17);
  // Changed since the installation: a hidden FAT32 and a Linux entry, and
  // the bytes before the table.
  std::uint8_t* s1 = r->disk.Sector(0);
  // PutEntry counts slots from 1, so this is the entry at 1BEh + 32. Type 1Bh is 0Bh with the
  // hiding bit 10h set, which the removal has to take off again.
  test::PutEntry(s1, 3, 0, 0x1B, 30000, 1000);
  test::PutEntry(s1, 4, 0, 0x83, 40000, 1000);
  s1[0x1B8] = 0xCD;  // a new disk identifier
  s1[0x1BA] = 0xAB;
  RefreshDiskView(r->app);  // as the window shows it
  const Bytes current = r->Sector(1);
  r->ui.answers = {ui::kResultNo, ui::kResultOk, ui::kResultOk};
  RemoveFromMainWindow(r->app);
  ExpectTexts(*r, {kWhichCopy, kOnDisk, kDone});
  EXPECT_EQ(r->disk.WriteLog(), (std::vector<std::pair<std::uint64_t, int>>{{0, 1}}));
  const Bytes after = r->Sector(1);
  // The 440 bytes before the disk identifier come back from the copy in sector 2; everything from
  // 1B8h on is compared with the current sector instead.
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 440),
            Bytes(r->originalSector1.begin(), r->originalSector1.begin() + 440));
  Bytes expectedTail(current.begin() + 440, current.end());
  // The type byte of slot 3 lies at 446 + 32 + 4 = 482 in the sector, hence at 42 in a tail that
  // starts at 440. It is the one byte expected to differ: 1Bh becomes 0Bh, while the Linux entry
  // stays 83h.
  expectedTail[0x1BE + 16 * 2 + 4 - 440] = 0x0B;
  EXPECT_EQ(Bytes(after.begin() + 440, after.end()), expectedTail)
      << "the current table, unhidden; the disk identifier (1B8h-1BDh) and the signature kept";
  // Sectors 2 to 17 keep what the installation put there, the copy of the original MBR included.
  // Sector d starts at byte (d - 1) * 512 of the track.
  for (int d = 2; d <= 17; ++d)
    EXPECT_EQ(r->Sector(d), Bytes(bootTrack.begin() + (d - 1) * 512, bootTrack.begin() + d * 512));
}

TEST(Remove, TheFloppyRestoreCarriesTheCurrentTable) {
  auto r = Installed();
  test::PutEntry(r->disk.Sector(0), 3, 0x80, 0x1C, 30000, 1000);
  RefreshDiskView(r->app);  // as the window shows it
  const Bytes current = r->Sector(1);
  r->ui.answers = {ui::kResultYes, ui::kResultOk, ui::kResultOk};
  RemoveFromMainWindow(r->app);
  const Bytes after = r->Sector(1);
  // Slot 3 again: type 1Ch comes back unhidden as 0Ch, and its active mark 80h survives. The entry
  // was made after the floppy copy, so it can only come from the current table.
  EXPECT_EQ(after[0x1BE + 32 + 4], 0x0C);
  EXPECT_EQ(after[0x1BE + 32], 0x80);
  EXPECT_EQ(Bytes(after.begin() + 0x1BE, after.begin() + 0x1CE),
            Bytes(current.begin() + 0x1BE, current.begin() + 0x1CE));
  // The identifier was not changed in this test, so the comparison can run up to the table at 446
  // and not stop at 440.
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 446),
            Bytes(r->originalSector1.begin(), r->originalSector1.begin() + 446));
}

TEST(Remove, CancelAtTheOnDiskQuestionRefreshesOnly) {
  auto r = Installed();
  const Bytes track = r->Track(17);
  r->ui.answers = {ui::kResultNo, ui::kResultCancel};
  RemoveFromMainWindow(r->app);
  ExpectTexts(*r, {kWhichCopy, kOnDisk});
  EXPECT_TRUE(r->disk.WriteLog().empty());
  EXPECT_EQ(r->Track(17), track);
  EXPECT_GT(r->disk.transfers, 0) << "refreshed";
}

// A sector 2 without 55h AAh is no MBR that could come back: the removal
// refuses it, points to the floppy copy and leaves the disk as it is.
TEST(Remove, AnMbrCopyWithoutSignatureIsRefused) {
  const std::string kRefused =
      "Die Sicherheitskopie des Original-MBR in Sektor 2 ist ungültig\r(ihr fehlt die Signatur "
      "55h AAh) und wird nicht benutzt.\rDie Platte bleibt unverändert. Benutzen Sie zur\r"
      "Wiederherstellung die Sicherheitskopie auf der Diskette.";
  // No signature, its first half only, and both bytes in the wrong order: 55h has to stand at 510
  // and AAh at 511.
  for (auto [b510, b511] : {std::pair{0x00, 0x00}, std::pair{0x55, 0x00}, std::pair{0xAA, 0x55}}) {
    SCOPED_TRACE(b510 * 256 + b511);
    auto r = Installed();
    // disk.Sector counts from 0 and r->Sector from 1, so this is sector 2, the copy of the
    // original MBR.
    r->disk.Sector(1)[510] = static_cast<std::uint8_t>(b510);
    r->disk.Sector(1)[511] = static_cast<std::uint8_t>(b511);
    // Without the refresh the removal would still see the valid sector 2 in the picture read
    // earlier.
    RefreshDiskView(r->app);  // as the window shows it
    const Bytes track = r->Track(17);
    r->ui.answers = {ui::kResultNo, ui::kResultOk, ui::kResultOk};
    RemoveFromMainWindow(r->app);
    ExpectTexts(*r, {kWhichCopy, kOnDisk, kRefused});
    EXPECT_EQ(r->ui.messages[2].style, ui::kOkOnly + ui::kCritical);
    EXPECT_EQ(r->ui.messages[2].title, kTitle);
    EXPECT_TRUE(r->disk.WriteLog().empty());
    EXPECT_EQ(r->Track(17), track);
    EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
    EXPECT_TRUE(r->app.mainForm("Btn", 4).enabled) << "still offered for removal";
  }
}

// Sector 2 comes from the picture: a picture whose first track could not be
// read ends the program as a failing read of sector 2 would.
TEST(Remove, RestoreFromMbrCopyFailuresEndTheProgram) {
  struct Case {
    const char* what;
    std::function<bool(const test::FakeDisk::Transfer&)> fails;
    bool whileTheWindowIsRead;  // the failure hits the picture already
    const char* text;
  };
  const Case cases[] = {
      {"sector 1", [](const auto& t) { return !t.write && t.sector == 1 && t.count == 1; }, false,
       "Von der Festplatte konnte nicht gelesen werden."},
      {"the picture's track", [](const auto& t) { return !t.write && t.count == 17; }, true,
       "Von der Festplatte konnte nicht gelesen werden."},
      {"writing sector 1", [](const auto& t) { return t.write && t.sector == 1; }, false,
       "Auf die Festplatte konnte nicht geschrieben werden."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Installed();
    // The hook fails every matching transfer, not just the first, so a repeated attempt would fail
    // too; 0 lets a transfer through.
    r->disk.onTransfer = [&c](const test::FakeDisk::Transfer& t) {
      return c.fails(t) ? kStatusTimeout : 0;
    };
    // The refresh runs with the hook in place and outside EndCode: a failed track read must not
    // end the program here, only once the restore needs sector 2.
    if (c.whileTheWindowIsRead) RefreshDiskView(r->app);
    r->ui.answers = {ui::kResultOk};
    // Called directly, without the questions, so the single OK is for the error box. EndCode gives
    // -1000 if the restore returns normally, which cannot pass for the expected 1.
    EXPECT_EQ(test::EndCode([&] { RestoreFromMbrCopy(r->app.services, r->app.model); }), 1);
    EXPECT_EQ(r->ui.messages.back().text,
              std::string(c.text) + "\r\rDas Programm wird daher abgebrochen.");
    // This holds for the write case as well: the failed write of sector 1 does not appear in the
    // log.
    EXPECT_TRUE(r->disk.WriteLog().empty());
  }
}

}  // namespace
}  // namespace varno
