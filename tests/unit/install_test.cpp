// Installing the boot manager: what each sector holds afterwards, in which
// order the disk is written, and what every failure leaves behind.
#include "trackops/installer.h"
#include "trackops/track_plans.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/read_only.h"
#include "base/markup.h"
#include "bootmgr/images.h"
#include "trackops/backup.h"
#include "dialogs/version.h"
#include "install_rig.h"

namespace varno {
namespace {

using test::Bytes;
using test::EndCode;
using test::FakeDisk;
using test::InstallRig;

// The tests that look at the boxes compare whole texts and titles, so a changed word in a message
// must be changed here too.
const std::string kInstallTitle = "Boot-Manager installieren";
const std::string kWriteFailed =
    "Auf die Festplatte konnte nicht geschrieben werden.\r\rDas Programm wird daher abgebrochen.";
const std::string kReadFailed =
    "Von der Festplatte konnte nicht gelesen werden.\r\rDas Programm wird daher abgebrochen.";

// Comparisons against this copy run only to the template's own end. The bytes of sector 1 behind
// it need checks of their own, as the first-installation test makes them.
Bytes Template() {
  const auto t = bootmgr::MbrTemplateImage();
  return Bytes(t.begin(), t.end());
}
// `first` counts sectors from 1, as `InstallRig::Sector` does, so (r, 3, 8) gives sectors 3-10,
// which are LBA 2-9, as 4096 bytes in one piece.
Bytes SectorRun(InstallRig& r, int first, int count) {
  Bytes b;
  for (int d = first; d < first + count; ++d) {
    const Bytes s = r.Sector(d);
    b.insert(b.end(), s.begin(), s.end());
  }
  return b;
}
// The expected contents of a whole sector run: the image, then spaces (0x20) up to `size`. An
// image longer than `size` would be cut, as `resize` works in both directions.
Bytes PaddedImage(std::span<const std::uint8_t> image, std::size_t size) {
  Bytes b(image.begin(), image.end());
  b.resize(size, 0x20);
  return b;
}

// The rig with a directory floppy, refreshed as at start-up.
std::unique_ptr<InstallRig> Rig(int sectors = 17) {
  // 17 sectors, 4 heads and 300 cylinders make 20400 sectors, enough for the rig's two partitions,
  // which end at 17 + 4000 + 8000 = 12017. `Prepare` is left to the caller, because several tests
  // change the disk between this and the first refresh.
  auto r = std::make_unique<InstallRig>(sectors, 4, 300);
  r->ClearLoaderArea();
  r->DirectoryFloppy();
  return r;
}

// 16 sectors are one short of what sectors 1-17 need. The refusal has to come before the backup:
// one box, end code 1, no disk write and no file on the floppy.
TEST(Install, SixteenSectorsPerTrackIsFatalBeforeAnything) {
  auto r = Rig(16);
  r->Prepare();
  r->ui.answers = {ui::kResultOk};
  EXPECT_EQ(EndCode([&] { InstallFromMainWindow(r->app); }), 1);
  ASSERT_EQ(r->ui.messages.size(), 1u);
  EXPECT_EQ(r->ui.messages[0].text,
            "Die erste Festplatte weist nur 16 Sektoren pro Spur auf. Das Programm benötigt zur "
            "Installation aber zumindest 17 Sektoren pro Spur.\r\rDas Programm wird daher "
            "abgebrochen.");
  EXPECT_EQ(r->ui.messages[0].style, ui::kOkOnly + ui::kCritical);
  EXPECT_EQ(r->ui.messages[0].title, "VARNO 6.3");
  EXPECT_EQ(r->disk.writes, 0);
  EXPECT_TRUE(r->FloppyNames().empty());
}

TEST(Install, FirstInstallationOnSeventeenSectors) {
  for (bool image : {false, true}) {
    SCOPED_TRACE(image);
    auto r = std::make_unique<InstallRig>(17, 4, 300);
    r->ClearLoaderArea();
    if (image) r->ImageFloppy();
    else r->DirectoryFloppy();
    r->Prepare();
    ASSERT_TRUE(r->app.mainForm("Btn", 3).enabled);
    const Bytes original = r->Sector(1);
    r->ui.answers = {ui::kResultOk, ui::kResultOk};
    InstallFromMainWindow(r->app);

    // The backup first, then the track.
    EXPECT_EQ(r->Backup(), r->OriginalTrack(17));
    EXPECT_EQ(r->disk.WriteLog(), (std::vector<std::pair<std::uint64_t, int>>{
                                    {1, 1}, {2, 8}, {10, 7}, {0, 1}}))
        << "sector 2, 3-10, 11-17, sector 1 last";

    const Bytes s1 = r->Sector(1), tmpl = Template();
    ASSERT_EQ(tmpl.size(), 440u);
    EXPECT_TRUE(std::equal(tmpl.begin(), tmpl.end(), s1.begin()));
    EXPECT_EQ(Bytes(s1.begin() + 440, s1.end()), Bytes(original.begin() + 440, original.end()))
        << "the disk identifier at 1B8h, the table and 55h AAh as found";
    EXPECT_EQ(ComposeBootManagerMbr(original.data()), s1) << "the composed sector, 512 bytes";
    EXPECT_EQ(r->Sector(2), original);
    EXPECT_EQ(SectorRun(*r, 3, 8), PaddedImage(bootmgr::ScreenBlockImage(), 4096));
    EXPECT_EQ(SectorRun(*r, 11, 7), PaddedImage(bootmgr::MainImage(), 3584));
    EXPECT_EQ(PaddedScreenBlock(), SectorRun(*r, 3, 8)) << "padded to 4096 bytes";
    EXPECT_EQ(PaddedMainImage(), SectorRun(*r, 11, 7)) << "padded to 3584 bytes";
    EXPECT_EQ(r->Sector(18), Bytes(512, 0xC3)) << "beyond the track";

    EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
    EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kThisVersion));
    EXPECT_FALSE(r->app.mainForm("Btn", 3).enabled);
    EXPECT_TRUE(r->app.mainForm("Btn", 4).enabled);
    EXPECT_TRUE(r->app.mainForm("Btn", 5).enabled);
    EXPECT_EQ(r->app.model.MbrImage[0x12], 0x04);

    ASSERT_EQ(r->ui.messages.size(), 2u);
    EXPECT_EQ(r->ui.messages[1].text, "Installation ist vollständig.");
    EXPECT_EQ(r->ui.messages[1].style, ui::kOkOnly);
    EXPECT_EQ(r->ui.messages[1].title, kInstallTitle);
    EXPECT_TRUE(r->machine.tones.empty());
    // The notice of the installation itself, with its one text.
    const auto& shown = r->ui.updates["Hinweis"];
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().caption, kInstallTitle);
    EXPECT_EQ(shown.back()("HwLbl").text, "Schreibe den Boot-Manager jetzt auf die Festplatte");
    const std::vector<std::string> captions = r->NoticeCaptions();
    EXPECT_EQ(std::count(captions.begin(), captions.end(), kInstallTitle), 1)
        << "the text does not change";
    EXPECT_FALSE(NoticeIsOpen(r->ui));
  }
}

// Sector 2 holds the MBR from before the first installation. Copying sector 1 there again would
// replace it with the boot manager's own sector, and the original would be gone from the disk.
TEST(Install, RepeatedInstallationKeepsSectorTwoAndResetsTheConfiguration) {
  auto r = Rig();
  r->Prepare();
  r->ui.answers = {ui::kResultOk, ui::kResultOk};
  InstallFromMainWindow(r->app);
  const Bytes copy = r->Sector(2);
  // Configured since: options, a name, the mode, a user.
  std::uint8_t* s1 = r->disk.Sector(0);
  // These bytes are set straight in the fake disk, at offsets between 0x12 and 0x82. The
  // comparison with the template at the end shows that they have been set back.
  s1[0x12] = 0x7F;
  std::memcpy(s1 + 0x1B, "Linux               ", 20);
  s1[0x73] = 0x01;
  s1[0x74 + 14] = 0xEF;
  RefreshDiskView(r->app);  // the window shows the configured disk
  // Only the second installation is to be judged, so the writes and boxes of the first are
  // dropped.
  r->disk.log.clear();
  r->ui.messages.clear();

  r->app.FastInstall = true;
  InstallFromMainWindow(r->app);
  EXPECT_EQ(r->Sector(2), copy);
  for (const auto& [lba, count] : r->disk.WriteLog()) EXPECT_NE(lba, 1u) << "sector 2 written";
  const Bytes after = r->Sector(1), tmpl = Template();
  EXPECT_TRUE(std::equal(tmpl.begin(), tmpl.end(), after.begin()));
  EXPECT_TRUE(r->ui.messages.empty()) << "no floppy question, no final box";
}

TEST(Install, AForeignVersionCountsAsInstalled) {
  auto r = Rig();
  // The 13 characters at offset 2 mark sector 1 as carrying a boot manager, here of another
  // version. Sector 2 is all zeros at this point, so a copy of sector 1 put there would show.
  std::memcpy(r->disk.Sector(0) + 2, "VARNOTRK_V1.5", 13);
  r->Remember();
  r->Prepare();
  const Bytes sector2 = r->Sector(2);
  r->app.FastInstall = true;
  InstallFromMainWindow(r->app);
  EXPECT_EQ(r->Sector(2), sector2);
  EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kThisVersion));
}

TEST(Install, ADiskWithoutSignatureGetsOne) {
  auto r = Rig();
  r->disk.Sector(0)[510] = 0x00;
  r->disk.Sector(0)[511] = 0x00;
  r->Remember();
  // The refresh offers to correct the signature and is refused; the
  // installed sector 1 carries it anyway, or the BIOS would not start it.
  // Sector 2 keeps the sector as it was.
  r->ui.answers = {ui::kResultCancel};
  r->Prepare();
  r->ui.answers = {ui::kResultOk, ui::kResultOk};
  InstallFromMainWindow(r->app);
  EXPECT_EQ(r->Sector(1)[510], 0x55);
  EXPECT_EQ(r->Sector(1)[511], 0xAA);
  EXPECT_EQ(r->Sector(2), r->originalSector1);
  // The refused offer to correct the signature, the floppy question and the final box.
  EXPECT_EQ(r->ui.messages.size(), 3u);
}

// Without a backup there is no installation: whichever way it falls through, the disk sees no
// write at all.
TEST(Install, BackupDeclinedOrFailedWritesNothing) {
  {  // Cancel at the floppy question.
    auto r = Rig();
    r->Prepare();
    r->ui.answers = {ui::kResultCancel};
    InstallFromMainWindow(r->app);
    EXPECT_EQ(r->disk.writes, 0);
    EXPECT_EQ(r->ui.messages.size(), 1u);
    EXPECT_TRUE(r->ui.events.empty());
  }
  {  // An existing copy not to be overwritten.
    auto r = Rig();
    r->Prepare();
    // 8704 bytes are 17 sectors of 512, the size of a real copy.
    r->PutBackup(Bytes(8704, 1));
    r->ui.answers = {ui::kResultOk, ui::kResultNo};
    InstallFromMainWindow(r->app);
    EXPECT_EQ(r->disk.writes, 0);
    EXPECT_EQ(r->ui.messages.size(), 2u);
  }
  {  // No floppy: the backup's message and nothing more.
    auto r = std::make_unique<InstallRig>(17, 4, 300);
    r->ClearLoaderArea();
    r->EmptyDrive();
    r->Prepare();
    // The second answer is for the box in which the backup reports its failure; its title shows
    // that it is not the installation's.
    r->ui.answers = {ui::kResultOk, ui::kResultOk};
    InstallFromMainWindow(r->app);
    EXPECT_EQ(r->disk.writes, 0);
    ASSERT_EQ(r->ui.messages.size(), 2u);
    EXPECT_EQ(r->ui.messages[1].title, "Aktuellen Boot-Track sichern");
  }
}

// A partition that starts in the first track behind sector 17 (LBA 32 of
// 63 sectors per track) keeps its sectors through the installation and
// through a restore from the floppy copy made on the way.
TEST(Install, APartitionLaterInTheFirstTrackKeepsItsSectors) {
  // `Rig` takes the track length, so the first track now reaches to sector 63. The installation
  // still has to stop at sector 17 and leave 18-63 alone.
  auto r = Rig(63);
  test::PutEntry(r->disk.Sector(0), 3, 0, 0x0C, 32, 100);
  r->Remember();
  r->Prepare();
  const Bytes track = r->Track(63);
  r->ui.answers = {ui::kResultOk, ui::kResultOk};
  InstallFromMainWindow(r->app);
  ASSERT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
  ASSERT_FALSE(r->disk.WriteLog().empty());
  // `lba + count` is the first LBA behind a write. The last run, 10 + 7, comes to exactly 17.
  for (const auto& [lba, count] : r->disk.WriteLog()) EXPECT_LE(lba + count, 17u) << lba;
  EXPECT_TRUE(std::equal(track.begin() + 17 * 512, track.end(), r->Track(63).begin() + 17 * 512));

  // The partition's first sector changes; the restore leaves it as it is.
  r->disk.SetSector(32, Bytes(512, 0x3C));
  r->disk.log.clear();
  // Yes at the removal's first question chooses the floppy copy made during the installation.
  r->ui.answers = {ui::kResultYes, ui::kResultOk, ui::kResultOk};
  RemoveFromMainWindow(r->app);
  EXPECT_FALSE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
  EXPECT_EQ(r->Sector(33), Bytes(512, 0x3C));
  // A sum below 33 means that the last LBA written is at most 31, one before the partition's first
  // sector, LBA 32.
  for (const auto& [lba, count] : r->disk.WriteLog()) EXPECT_LT(lba + count, 33u) << lba;
  EXPECT_EQ(r->Sector(2), Bytes(track.begin() + 512, track.begin() + 1024));
}

// A table with data inside sectors 1-17 is refused before anything is
// asked or written, as the program shows it: a GUID table's protective
// entry by the refusal of every writing operation on a disk that is not a
// plain DOS table, a partition that begins in the track by the
// installation's own box. A table without is installed over.
TEST(Install, RefusedWhenTheTrackHoldsData) {
  struct Case {
    int entry;
    std::uint8_t type;
    std::uint32_t start;
    bool refused;
    const char* says;      // in the box
    const char* reported;  // "/FASTINST": in its line on stderr
  };
  const Case cases[] = {
      {1, 0xEE, 1, true, "GUID-Partitionstabelle (GPT)", "GUID partition table"},
      {3, 0xEE, 2048, true, "GUID-Partitionstabelle (GPT)", "GUID partition table"},
      {2, 0x07, 16, true, "Die Partition Nr. 2 beginnt bereits im Boot-Track", ""},
      {4, 0x83, 0, true, "Die Partition Nr. 4 beginnt bereits im Boot-Track", ""},
      {3, 0x00, 1, false, "", ""},  // an unused entry
      {3, 0x0C, 17, false, "", ""},
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.entry << " " << int{c.type} << " " << c.start << fast);
      auto r = Rig();
      test::PutEntry(r->disk.Sector(0), c.entry, 0, c.type, c.start, 100);
      if (c.type == 0) r->disk.Sector(0)[0x1BE + 16 * (c.entry - 1) + 1] = 0x11;
      r->Remember();
      r->app.WritingGuarded = true;  // as the program runs its buttons
      r->Prepare();
      // The button, or the start word.
      auto install = [&] {
        if (!fast) return DispatchButton(r->app, 3);
        r->app.CommandLine = "/FASTINST";
        ParseStartParameter(r->app);
      };
      if (!c.refused) {
        r->ui.answers = fast ? std::deque<int>{} : std::deque<int>{ui::kResultOk, ui::kResultOk};
        EXPECT_EQ(EndCode(install), fast ? 0 : -1000);
        EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
        continue;
      }
      r->ui.answers = {ui::kResultOk};
      testing::internal::CaptureStderr();
      const int code = EndCode(install);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(code, fast ? 1 : -1000) << "/FASTINST does not end as a success";
      EXPECT_EQ(r->disk.writes, 0);
      EXPECT_TRUE(r->FloppyNames().empty());
      EXPECT_TRUE(r->ui.events.empty()) << "no notice";
      ASSERT_EQ(r->ui.messages.size(), 1u);
      const test::ShownMessage& m = r->ui.messages[0];
      EXPECT_EQ(m.style, ui::kOkOnly + ui::kCritical);
      EXPECT_NE(m.text.find(c.says), std::string::npos) << m.text;
      EXPECT_EQ(m.text.find('\\'), std::string::npos);
      if (r->app.model.Writable()) {
        EXPECT_EQ(m.title, kInstallTitle);
        EXPECT_EQ(m.text.rfind("Der Boot-Manager kann auf dieser Festplatte nicht installiert\r"
                               "werden: ", 0),
                  0u)
            << m.text;
      } else {
        EXPECT_EQ(m.title, "VARNO 6.3");
        EXPECT_EQ(m.text, ExpandMarkup(LayoutRefusal(r->app.model)));
      }
      if (fast && *c.reported) {
        EXPECT_NE(err.find(c.reported), std::string::npos) << err;
      }
    }
  }
}

// A hard-disk failure or a read-back mismatch at any write of the
// installation: the program ends with the fatal box and sector 1 is the
// old one, so the disk still boots as before; the floppy copy is complete.
TEST(Install, AHardDiskFailureAtAnyWriteLeavesTheOldMbr) {
  struct Case {
    const char* what;
    int failWriteAt;     // CHS sector whose write fails (every attempt)
    int corruptSector;   // CHS sector that reads back different
    int failReadBackAt;  // CHS sector whose read-back fails
    int expectedAttempts;
    const std::string* message;
  };
  // A 0 switches a fault off, because CHS sectors count from 1. Writes of the single sectors 1 and
  // 2 are tried five times, the runs 3-10 and 11-17 once. Sectors 7 and 17 lie inside or at the
  // end of a run, so the comparison has to cover the whole run and not just its first sector. A
  // failed read-back gives the read message, a mismatch the write message.
  const Case cases[] = {
      {"write sector 2", 2, 0, 0, 5, &kWriteFailed},
      {"write sectors 3-10", 3, 0, 0, 1, &kWriteFailed},
      {"write sectors 11-17", 11, 0, 0, 1, &kWriteFailed},
      {"write sector 1", 1, 0, 0, 5, &kWriteFailed},
      {"sector 2 reads back wrong", 0, 2, 0, 0, &kWriteFailed},
      {"sector 7 reads back wrong", 0, 7, 0, 0, &kWriteFailed},
      {"sector 17 reads back wrong", 0, 17, 0, 0, &kWriteFailed},
      {"read-back of sectors 11-17 fails", 0, 0, 11, 0, &kReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallRig base(17, 4, 300);
    base.ClearLoaderArea();
    FakeDisk& disk = base.disk;
    base.DirectoryFloppy();
    base.Prepare();
    const Bytes before = disk.SectorCopy(0);

    int attempts = 0;
    bool armed = false;  // the backup's reads come first
    // The disk layer counts from LBA 0, so sector 7 becomes 6, and 0 becomes -1, which is no
    // sector.
    base.corrupting.corruptLba = c.corruptSector - 1;
    disk.onTransfer = [&](const FakeDisk::Transfer& t) -> DiskStatus {
      // `t.sector` is the first sector of a transfer. Only after the first write can a read be a
      // read-back; failing one earlier would stop the backup and never reach the installation.
      if (t.write) armed = true;
      if (t.write && t.sector == c.failWriteAt) {
        ++attempts;
        return kStatusWriteProtected;
      }
      if (!t.write && armed && t.sector == c.failReadBackAt) return kStatusTimeout;
      return 0;
    };
    base.ui.answers = {ui::kResultOk, ui::kResultOk};
    EXPECT_EQ(EndCode([&] { InstallFromMainWindow(base.app); }), 1);
    EXPECT_EQ(base.ui.messages.back().text, *c.message);
    EXPECT_EQ(attempts, c.expectedAttempts);
    EXPECT_EQ(disk.SectorCopy(0), before) << "sector 1 unchanged: the old MBR boots";
    EXPECT_FALSE(ZuriInstalled(base.service, base.ui, base.machine, kAnyVersion));
    EXPECT_EQ(base.Backup().size(), 8704u) << "the floppy copy is complete";
    // The callback refers to `attempts` and `armed`, which are destroyed before `base`, so it must
    // not stay set beyond this point.
    disk.onTransfer = nullptr;
    CloseNotice(base.ui);
  }
}

TEST(Install, FastInstallFromTheStartParameter) {
  auto r = Rig();
  // Set before `Prepare`; the installation itself starts when the main window is shown, asks
  // nothing and ends the program with 0.
  r->app.CommandLine = "/fastinst";
  r->Prepare();
  EXPECT_EQ(EndCode([&] { MainWindowShown(r->app); }), 0);
  EXPECT_TRUE(r->app.FastInstall);
  EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kThisVersion));
  EXPECT_EQ(r->Sector(2), r->originalSector1);
  EXPECT_TRUE(r->ui.messages.empty());
  EXPECT_TRUE(r->FloppyNames().empty()) << "no backup";
}

TEST(Install, TheButtonsReachInstallAndRemoval) {
  auto r = Rig();
  r->Prepare();
  r->ui.answers = {ui::kResultOk, ui::kResultOk};
  DispatchButton(r->app, 3);
  EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
  // No at the first question, where the test with the partition in the first track says Yes, so
  // both answers of the removal are run through.
  r->ui.answers = {ui::kResultNo, ui::kResultOk, ui::kResultOk};
  DispatchButton(r->app, 4);
  EXPECT_FALSE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
  EXPECT_TRUE(r->app.mainForm("Btn", 3).enabled);
}

}  // namespace
}  // namespace varno
