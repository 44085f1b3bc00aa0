// The floppy copy of the boot track: backing up and restoring, on a
// directory and on a FAT image, with failures of floppy and hard disk.
#include "trackops/backup.h"

#include <gtest/gtest.h>

#include <optional>

#include "install_rig.h"

namespace varno {
namespace {

using test::Bytes;
using test::EndCode;
using test::InstallRig;
using test::RecordingMachine;

const std::string kBackupTitle = "Aktuellen Boot-Track sichern";
const std::string kRestoreTitle = "Boot-Track wiederherstellen";
const std::string kBackupQuestion =
    "Vor der Installation des Boot-Managers wird aus\rSicherheitsgründen eine Kopie des "
    "Boot-Tracks\rangelegt, die auf Laufwerk A: geschrieben\rwird. Legen Sie daher jetzt eine "
    "leere\rformatierte Diskette ein.";
const std::string kOverwriteQuestion =
    "Auf der einliegenden Diskette gibt es bereits\reine Sicherheitskopie des Boot-Tracks.\r\r"
    "Soll sie überschrieben werden?";
const std::string kBackupProblem =
    "Beim Zugriff auf die Diskette in Laufwerk A: gab\res ein Problem. Bitte überprüfen und "
    "ggf.\reine andere Diskette einlegen.";
const std::string kNoCopy =
    "Auf der einliegenden Diskette gibt es keine\rSicherheitskopie des Boot-Tracks.\rBitte "
    "Diskette wechseln.";
const std::string kWrongLength =
    "Die Boot-Track-Kopie auf der Diskette stammt\rnicht von dieser Festplatte und kann\rdaher "
    "nicht für die Wiederherstellung\rdes hiesigen Boot-Tracks benutzt werden.";
const std::string kNoWholeCopy =
    "Auf der einliegenden Diskette gibt es keine vollständige\rSicherheitskopie des "
    "Boot-Tracks. Die Platte bleibt\runverändert.";
const std::string kRestoreProblem =
    "Beim Lesen von der Diskette in Laufwerk A:\rgab es ein Problem - Bitte überprüfen.";
// The whole vector is compared, so exactly these four tone calls must come in this order. A second
// beep in the same rig would fail the comparison.
const std::vector<RecordingMachine::ToneCall> kWarningBeep = {
    {3000, 1}, {0, 1}, {3000, 1}, {0, 2}};

// The medium is the test parameter: the same expectations must hold whether drive A: is a host
// directory or a FAT image.
enum class Media { Directory, Image };

class BackupOn : public ::testing::TestWithParam<Media> {
 protected:
  // A rig whose drive A: holds the medium of the test.
  std::unique_ptr<InstallRig> Rig(int sectors = 17) {
    // The arguments are sectors per track, heads and cylinders. The medium is chosen before
    // Prepare() here, as in the tests that build their rig by hand; copies and write protection
    // are added afterwards.
    auto r = std::make_unique<InstallRig>(sectors, 4, 300);
    if (GetParam() == Media::Directory) r->DirectoryFloppy();
    else r->ImageFloppy();
    r->Prepare();
    return r;
  }
};

// Becomes the last part of the test name, as in CopiesTheTrackSectorBySector/Image. GoogleTest
// wants these names unique and free of special characters.
std::string MediaName(const ::testing::TestParamInfo<Media>& info) {
  return info.param == Media::Directory ? "Directory" : "Image";
}

TEST_P(BackupOn, CopiesTheTrackSectorBySector) {
  for (int sectors : {17, 63}) {
    auto r = Rig(sectors);
    r->ui.answers = {ui::kResultOk};
    EXPECT_TRUE(BackupBootTrack(r->app.services, r->app.model));
    bool exists = false;
    const Bytes file = r->Backup(&exists);
    ASSERT_TRUE(exists);
    EXPECT_EQ(file.size(), static_cast<std::size_t>(sectors) * 512);
    EXPECT_EQ(file, r->OriginalTrack(sectors));
    EXPECT_EQ(r->FloppyNames(), (std::vector<std::string>{"BOOTRACK.(!)"}));
    EXPECT_EQ(r->disk.writes, 0);

    ASSERT_EQ(r->ui.messages.size(), 1u);
    EXPECT_EQ(r->ui.messages[0].text, kBackupQuestion);
    EXPECT_EQ(r->ui.messages[0].style, ui::kOkCancel);
    EXPECT_EQ(r->ui.messages[0].title, kBackupTitle);

    const std::vector<std::string> texts = r->NoticeTexts();
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(sectors) + 1);
    EXPECT_EQ(texts[0], "...");
    EXPECT_EQ(texts[1], "Sichere Sektor 1 von" + std::string(sectors == 17 ? " 17" : " 63"));
    EXPECT_EQ(texts[5], sectors == 17 ? "Sichere Sektor 5 von 17" : "Sichere Sektor 5 von 63");
    for (const std::string& c : r->NoticeCaptions()) EXPECT_EQ(c, kBackupTitle);
    EXPECT_FALSE(NoticeIsOpen(r->ui));
    EXPECT_TRUE(r->machine.tones.empty());
  }
}

TEST_P(BackupOn, DeclinedOrKeptLeavesTheFloppyAlone) {
  {  // Cancel at the first question: the floppy is not looked at.
    auto r = Rig();
    r->ui.answers = {ui::kResultCancel};
    EXPECT_FALSE(BackupBootTrack(r->app.services, r->app.model));
    EXPECT_TRUE(r->FloppyNames().empty());
    EXPECT_TRUE(r->ui.events.empty());
  }
  {  // An existing copy, "Nein": kept as it is.
    auto r = Rig();
    r->PutBackup(Bytes(100, 0x77));
    r->ui.answers = {ui::kResultOk, ui::kResultNo};
    EXPECT_FALSE(BackupBootTrack(r->app.services, r->app.model));
    EXPECT_EQ(r->Backup(), Bytes(100, 0x77));
    ASSERT_EQ(r->ui.messages.size(), 2u);
    EXPECT_EQ(r->ui.messages[1].text, kOverwriteQuestion);
    EXPECT_EQ(r->ui.messages[1].style, ui::kYesNo);
    EXPECT_EQ(r->ui.messages[1].title, kBackupTitle);
    EXPECT_TRUE(r->ui.events.empty());
  }
}

TEST_P(BackupOn, OverwritingReplacesTheOldCopyOnlyWhenTheNewOneIsComplete) {
  auto r = Rig();
  r->PutBackup(Bytes(100, 0x77));
  r->ui.answers = {ui::kResultOk, ui::kResultYes};
  EXPECT_TRUE(BackupBootTrack(r->app.services, r->app.model));
  EXPECT_EQ(r->Backup(), r->OriginalTrack(17));
  EXPECT_EQ(r->FloppyNames(), (std::vector<std::string>{"BOOTRACK.(!)"}));
}

// Where the floppy fails: the k-th sector's append, the final flush, the
// replacing rename. Every time the old copy survives and no partial file
// stays behind.
TEST_P(BackupOn, AFloppyFailureKeepsTheOldCopy) {
  struct Case {
    int failAppend;
    bool failFinish, failReplace;
    FloppyStatus status;
  };
  const Case cases[] = {
      {1, false, false, FloppyStatus::IoError},   {9, false, false, FloppyStatus::DiskFull},
      {17, false, false, FloppyStatus::IoError},  {0, true, false, FloppyStatus::DiskFull},
      {0, false, true, FloppyStatus::IoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAppend);
    auto r = Rig();
    const Bytes old(8704, 0x5E);
    r->PutBackup(old);
    r->faulty->failAppend = c.failAppend;
    r->faulty->failFinish = c.failFinish;
    r->faulty->failReplace = c.failReplace;
    r->faulty->status = c.status;
    r->ui.answers = {ui::kResultOk, ui::kResultYes, ui::kResultOk};
    EXPECT_FALSE(BackupBootTrack(r->app.services, r->app.model));
    EXPECT_EQ(r->Backup(), old);
    EXPECT_EQ(r->FloppyNames(), (std::vector<std::string>{"BOOTRACK.(!)"}));
    ASSERT_EQ(r->ui.messages.size(), 3u);
    EXPECT_EQ(r->ui.messages[2].text, kBackupProblem);
    EXPECT_EQ(r->ui.messages[2].style, ui::kOkOnly);
    EXPECT_EQ(r->ui.messages[2].title, kBackupTitle);
    EXPECT_EQ(r->machine.tones, kWarningBeep);
    EXPECT_FALSE(NoticeIsOpen(r->ui));
    if (c.failAppend) {
      EXPECT_EQ(r->NoticeTexts().back(),
                "Sichere Sektor " + std::to_string(c.failAppend) + " von 17");
    }
    EXPECT_EQ(r->disk.writes, 0);
  }
}

TEST_P(BackupOn, AReplaceThatLostTheOldCopyKeepsTheNewOneUnderItsTemporaryName) {
  auto r = Rig();
  r->PutBackup(Bytes(8704, 0x5E));
  r->faulty->replaceLosesTarget = true;
  r->ui.answers = {ui::kResultOk, ui::kResultYes, ui::kResultOk};
  EXPECT_FALSE(BackupBootTrack(r->app.services, r->app.model));
  EXPECT_EQ(r->ui.messages.back().text, kBackupProblem);
  EXPECT_EQ(r->FloppyNames(), (std::vector<std::string>{"BOOTRACK.$$$"}));
  if (r->isImage()) EXPECT_EQ(test::ImageFile(r->floppyPath(), "BOOTRACK.$$$"), r->OriginalTrack(17));
  else EXPECT_EQ(test::ReadHostFile(r->floppyPath() + "/BOOTRACK.$$$"), r->OriginalTrack(17));
}

// A copy that the floppy reported written but that does not read back as
// the track (shortened in a directory; on a FAT image an empty cluster
// chain or a changed byte behind mcopy's success) is a failed backup: the
// old copy stays, the new one goes, the disk is not touched.
TEST_P(BackupOn, ACopyThatDoesNotReadBackIsAFailedBackup) {
  for (const bool chain : {true, false}) {
    SCOPED_TRACE(chain ? "chain" : "byte");
    auto r = Rig();
    const Bytes old(8704, 0x5E);
    r->PutBackup(old);
    const std::string floppy = r->floppyPath();
    const bool image = r->isImage();
    r->faulty->afterFinish = [=](const std::string& name) {
      if (image) {
        test::SpoilImageFile(floppy, name, chain);
      } else {
        Bytes b = test::ReadHostFile(floppy + "/" + name);
        if (chain) b.resize(512);
        else b[4000] ^= 0x01;
        test::WriteHostFile(floppy + "/" + name, b);
      }
    };
    r->ui.answers = {ui::kResultOk, ui::kResultYes, ui::kResultOk};
    EXPECT_FALSE(BackupBootTrack(r->app.services, r->app.model));
    EXPECT_EQ(r->ui.messages.back().text, kBackupProblem);
    EXPECT_EQ(r->Backup(), old);
    EXPECT_EQ(r->FloppyNames(), (std::vector<std::string>{"BOOTRACK.(!)"}));
    EXPECT_EQ(r->disk.writes, 0);
  }
}

TEST_P(BackupOn, WriteProtectedFloppy) {
  auto r = Rig();
  r->PutBackup(Bytes(8704, 0x5E));
  r->WriteProtect();
  r->ui.answers = {ui::kResultOk, ui::kResultYes, ui::kResultOk};
  EXPECT_FALSE(BackupBootTrack(r->app.services, r->app.model));
  EXPECT_EQ(r->Backup(), Bytes(8704, 0x5E));
  EXPECT_EQ(r->ui.messages.back().text, kBackupProblem);
  EXPECT_EQ(r->FloppyNames(), (std::vector<std::string>{"BOOTRACK.(!)"}));
}

TEST_P(BackupOn, HardDiskReadFailureEndsTheProgramAndLeavesNoPartialFile) {
  auto r = Rig();
  r->PutBackup(Bytes(8704, 0x5E));
  r->disk.onTransfer = [](const test::FakeDisk::Transfer& t) {
    return !t.write && t.cylinder == 0 && t.head == 0 && t.sector == 5 ? kStatusTimeout : 0;
  };
  r->ui.answers = {ui::kResultOk, ui::kResultYes, ui::kResultOk};
  EXPECT_EQ(EndCode([&] { BackupBootTrack(r->app.services, r->app.model); }), 1);
  EXPECT_EQ(r->ui.messages.back().text,
            "Von der Festplatte konnte nicht gelesen werden.\r\rDas Programm wird daher "
            "abgebrochen.");
  EXPECT_FALSE(NoticeIsOpen(r->ui));
  EXPECT_EQ(r->Backup(), Bytes(8704, 0x5E));
  EXPECT_EQ(r->FloppyNames(), (std::vector<std::string>{"BOOTRACK.(!)"}));
}

// Runs the tests of BackupOn once for each medium; without an instantiation a TEST_P does not run.
INSTANTIATE_TEST_SUITE_P(Media, BackupOn, ::testing::Values(Media::Directory, Media::Image),
                         MediaName);

TEST(Backup, NoDiskInTheDrive) {
  InstallRig r(17, 4, 300);
  r.EmptyDrive();
  r.Prepare();
  r.ui.answers = {ui::kResultOk, ui::kResultOk};
  EXPECT_FALSE(BackupBootTrack(r.app.services, r.app.model));
  ASSERT_EQ(r.ui.messages.size(), 2u);
  EXPECT_EQ(r.ui.messages[1].text, kBackupProblem);
  EXPECT_EQ(r.machine.tones, kWarningBeep);
  // No floppy object at all is the same.
  r.app.services.floppy = nullptr;
  r.ui.answers = {ui::kResultOk, ui::kResultOk};
  EXPECT_FALSE(BackupBootTrack(r.app.services, r.app.model));
  EXPECT_EQ(r.ui.messages.back().text, kBackupProblem);
}

TEST(Backup, FullFloppyImageKeepsTheOldCopy) {
  InstallRig r(17, 4, 300);
  r.ImageFloppy();
  r.Prepare();
  r.PutBackup(Bytes(8704, 0x5E));
  r.PutBackup(Bytes(1445000, 0xAA), "BIG.BIN");  // 3,584 bytes stay free
  r.ui.answers = {ui::kResultOk, ui::kResultYes, ui::kResultOk};
  EXPECT_FALSE(BackupBootTrack(r.app.services, r.app.model));
  EXPECT_EQ(r.ui.messages.back().text, kBackupProblem);
  EXPECT_EQ(r.Backup(), Bytes(8704, 0x5E));
  EXPECT_EQ(r.FloppyNames(), (std::vector<std::string>{"BOOTRACK.(!)", "BIG.BIN"}));
}

// ---- restore ----------------------------------------------------------------

class RestoreOn : public BackupOn {};

// A backup of a track that differs from the disk's everywhere but in the
// signature of its sector 1.
Bytes OtherTrack(int sectors, int seed = 5) {
  Bytes t(static_cast<std::size_t>(sectors) * 512);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i * 13 + seed);
  t[510] = 0x55;
  t[511] = 0xAA;
  return t;
}

TEST_P(RestoreOn, WritesTheFileWithTheCurrentTableUnhidden) {
  struct Case { std::uint8_t types[4], expected[4]; };
  const Case cases[] = {
      {{0x17, 0x1B, 0x1E, 0x12}, {0x07, 0x0B, 0x0E, 0x12}},
      {{0x13, 0x10, 0x83, 0x1C}, {0x13, 0x10, 0x83, 0x0C}},
      {{0x11, 0x14, 0x16, 0x1F}, {0x01, 0x04, 0x06, 0x0F}},
  };
  for (const Case& c : cases) {
    for (int sectors : {17, 63}) {
      auto r = Rig(sectors);
      std::uint8_t* mbr = r->disk.Sector(0);
      for (int k = 1; k <= 4; ++k)
        test::PutEntry(mbr, k, k == 2 ? 0x80 : 0, c.types[k - 1], 1000 * k, 500);
      RefreshDiskView(r->app);  // the table the window shows
      const Bytes current = r->Sector(1);
      const Bytes file = OtherTrack(sectors);
      r->PutBackup(file);
      EXPECT_EQ(RestoreBootTrack(r->app.services, r->app.model), TrackRestore::Done);
      const Bytes s1 = r->Sector(1);
      for (int i = 0; i < 512; ++i) {
        // The disk identifier (1B8h-1BDh) and the table as on the disk.
        const bool kept = i >= 0x1B8 && i < 510;
        std::uint8_t want = kept ? current[i] : file[i];
        if (i >= 446 && i < 510 && (i - 446) % 16 == 4) want = c.expected[(i - 446) / 16];
        ASSERT_EQ(s1[i], want) << "byte " << i;
      }
      for (int d = 2; d <= sectors; ++d)
        ASSERT_EQ(r->Sector(d), Bytes(file.begin() + (d - 1) * 512, file.begin() + d * 512)) << d;
      EXPECT_EQ(r->Sector(sectors + 1), Bytes(512, 0xC3)) << "beyond the track";
      EXPECT_TRUE(r->ui.messages.empty());
      const std::vector<std::string> texts = r->NoticeTexts();
      ASSERT_EQ(texts.size(), static_cast<std::size_t>(sectors) + 1);
      EXPECT_EQ(texts[5], "Lese Sektor 5 von " + std::to_string(sectors));
      for (const std::string& cap : r->NoticeCaptions()) EXPECT_EQ(cap, kRestoreTitle);
      EXPECT_FALSE(NoticeIsOpen(r->ui));
    }
  }
}

TEST_P(RestoreOn, ACopyOfAnotherLengthIsRefused) {
  for (auto [disk, file] : {std::pair{63, 17}, std::pair{17, 63}, std::pair{17, 16}}) {
    auto r = Rig(disk);
    r->PutBackup(OtherTrack(file));
    r->ui.answers = {ui::kResultOk};
    EXPECT_EQ(RestoreBootTrack(r->app.services, r->app.model), TrackRestore::NotRestored);
    ASSERT_EQ(r->ui.messages.size(), 1u);
    EXPECT_EQ(r->ui.messages[0].text, kWrongLength);
    EXPECT_EQ(r->ui.messages[0].style, ui::kOkOnly);
    EXPECT_EQ(r->ui.messages[0].title, kRestoreTitle);
    EXPECT_EQ(r->disk.writes, 0);
    EXPECT_FALSE(NoticeIsOpen(r->ui));
  }
}

// A copy whose sector 1 lacks 55h AAh is no MBR: refused before anything
// is written, whatever else it holds (any file of the right length).
TEST_P(RestoreOn, ACopyWithoutTheSignatureIsRefused) {
  struct Case { int sectors; Bytes copy; };
  Bytes unsigned17 = OtherTrack(17);
  unsigned17[511] = 0x55;
  unsigned17[510] = 0xAA;  // the bytes the wrong way round
  const Case cases[] = {{17, unsigned17}, {63, Bytes(63 * 512, 0)}, {63, Bytes(63 * 512, 0x55)}};
  for (const Case& c : cases) {
    auto r = Rig(c.sectors);
    const Bytes before = r->Track(c.sectors);
    r->PutBackup(c.copy);
    r->ui.answers = {ui::kResultOk};
    EXPECT_EQ(RestoreBootTrack(r->app.services, r->app.model), TrackRestore::NotRestored);
    ASSERT_EQ(r->ui.messages.size(), 1u);
    EXPECT_EQ(r->ui.messages[0].text,
              "Die Sicherheitskopie des Boot-Tracks auf der Diskette ist\rungültig (ihrem "
              "Sektor 1 fehlt die Signatur 55h AAh) und\rwird nicht benutzt. Die Platte bleibt "
              "unverändert. Benutzen Sie\rzur Wiederherstellung die Sicherheitskopie des "
              "Original-MBR\rauf der Festplatte.");
    EXPECT_EQ(r->ui.messages[0].style, ui::kOkOnly + ui::kCritical);
    EXPECT_EQ(r->ui.messages[0].title, kRestoreTitle);
    EXPECT_EQ(r->disk.writes, 0);
    EXPECT_EQ(r->Track(c.sectors), before);
    EXPECT_EQ(r->Backup(), c.copy);
    EXPECT_FALSE(NoticeIsOpen(r->ui));
  }
}

TEST_P(RestoreOn, ACopyFromAnotherDiskWithSeventeenSectorsIsAccepted) {
  auto a = Rig(17);
  a->ui.answers = {ui::kResultOk};
  ASSERT_TRUE(BackupBootTrack(a->app.services, a->app.model));
  const Bytes copy = a->Backup();
  ASSERT_EQ(copy.size(), 8704u);

  InstallRig b(17, 8, 100);  // other heads, other cylinders, other bytes
  for (int d = 1; d <= 17; ++d) b.disk.Sector(d - 1)[7] ^= 0xFF;
  if (GetParam() == Media::Directory) b.DirectoryFloppy();
  else b.ImageFloppy();
  b.Prepare();
  b.PutBackup(copy);
  EXPECT_EQ(RestoreBootTrack(b.app.services, b.app.model), TrackRestore::Done);
  EXPECT_EQ(b.Sector(2), Bytes(copy.begin() + 512, copy.begin() + 1024));
  EXPECT_EQ(b.Sector(17), Bytes(copy.end() - 512, copy.end()));
}

TEST_P(RestoreOn, NoCopyOnTheFloppy) {
  {  // Cancel: nothing created.
    auto r = Rig();
    r->ui.answers = {ui::kResultCancel};
    EXPECT_EQ(RestoreBootTrack(r->app.services, r->app.model), TrackRestore::NotRestored);
    EXPECT_EQ(r->ui.messages[0].text, kNoCopy);
    EXPECT_EQ(r->ui.messages[0].style, ui::kOkCancel);
    EXPECT_TRUE(r->FloppyNames().empty());
    EXPECT_TRUE(r->ui.events.empty());
  }
  // OK without another floppy, on a writable and on a write-protected one:
  // the floppy is looked at again, nothing is created on it (an empty
  // BOOTRACK.(!) would be "a copy" to the next backup), the disk stays.
  for (bool writeProtected : {false, true}) {
    SCOPED_TRACE(writeProtected);
    auto r = Rig();
    if (writeProtected) r->WriteProtect();
    r->ui.answers = {ui::kResultOk, ui::kResultOk};
    EXPECT_EQ(RestoreBootTrack(r->app.services, r->app.model), TrackRestore::NotRestored);
    ASSERT_EQ(r->ui.messages.size(), 2u);
    EXPECT_EQ(r->ui.messages[1].text, kNoWholeCopy);
    EXPECT_EQ(r->ui.messages[1].title, kRestoreTitle);
    EXPECT_TRUE(r->FloppyNames().empty());
    EXPECT_EQ(r->disk.writes, 0);
  }
}

// BOOTRACK.(!) missing or not whole, a whole copy under the temporary name
// (where a backup leaves it between deleting the old copy and renaming the
// new one on a FAT floppy): the restore takes that one, and asks nothing
// first. A temporary copy that is not whole is no copy either.
TEST_P(RestoreOn, AWholeTemporaryCopyStandsInForAFinalOneThatIsNotWhole) {
  const Bytes good = OtherTrack(17);
  Bytes unsigned_ = good;
  unsigned_[511] = 0;
  struct Case {
    const char* what;
    std::optional<Bytes> final, temporary;
    bool restored;
  };
  const Case cases[] = {
      {"final missing", std::nullopt, good, true},
      {"final of another length", Bytes(512, 1), good, true},
      {"final without 55AA", unsigned_, good, true},
      {"temporary without 55AA", std::nullopt, unsigned_, false},
      {"temporary short", std::nullopt, Bytes(good.begin(), good.end() - 512), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Rig();
    const Bytes before = r->Track(17);
    if (c.final) r->PutBackup(*c.final);
    if (c.temporary) r->PutBackup(*c.temporary, "BOOTRACK.$$$");
    r->ui.answers = {ui::kResultOk};
    const TrackRestore done = RestoreBootTrack(r->app.services, r->app.model);
    if (c.restored) {
      EXPECT_EQ(done, TrackRestore::Done);
      EXPECT_TRUE(r->ui.messages.empty());
      EXPECT_EQ(r->Sector(9), Bytes(good.begin() + 8 * 512, good.begin() + 9 * 512));
    } else {
      EXPECT_EQ(done, TrackRestore::NotRestored);
      ASSERT_EQ(r->ui.messages.size(), 1u);
      EXPECT_EQ(r->ui.messages[0].text, kNoWholeCopy);
      EXPECT_EQ(r->Track(17), before);
    }
    EXPECT_FALSE(NoticeIsOpen(r->ui));
  }
}

// On a FAT image, a BOOTRACK.(!) whose cluster chain is gone (its
// directory entry was on the medium, the FAT's freed chain too, as the
// deletion of an old copy cut short leaves it) cannot be read whole: the
// whole temporary copy is taken.
TEST(Restore, AFinalCopyWithoutItsClusterChainGivesWayToTheTemporaryOne) {
  InstallRig r(17, 4, 300);
  r.ImageFloppy();
  r.Prepare();
  const Bytes good = OtherTrack(17);
  r.PutBackup(OtherTrack(17, 0x33));
  test::SpoilImageFile(r.floppyPath(), "BOOTRACK.(!)", true);
  r.PutBackup(good, "BOOTRACK.$$$");
  EXPECT_EQ(RestoreBootTrack(r.app.services, r.app.model), TrackRestore::Done);
  EXPECT_EQ(r.Sector(12), Bytes(good.begin() + 11 * 512, good.begin() + 12 * 512));
}

TEST_P(RestoreOn, AWriteProtectedFloppyCanBeRestoredFrom) {
  auto r = Rig();
  const Bytes file = OtherTrack(17);
  r->PutBackup(file);
  r->WriteProtect();
  EXPECT_EQ(RestoreBootTrack(r->app.services, r->app.model), TrackRestore::Done);
  EXPECT_EQ(r->Sector(9), Bytes(file.begin() + 8 * 512, file.begin() + 9 * 512));
}

// The whole copy is read before anything is written: a floppy that fails
// at sector k leaves the boot track (and the original-MBR copy in sector 2)
// untouched.
TEST_P(RestoreOn, AFloppyFailureAtSectorKWritesNothing) {
  for (int k : {1, 2, 9, 17}) {
    SCOPED_TRACE(k);
    auto r = Rig();
    const Bytes before = r->Track(17);
    r->PutBackup(OtherTrack(17));
    r->faulty->failRead = k;
    r->ui.answers = {ui::kResultOk};
    EXPECT_EQ(RestoreBootTrack(r->app.services, r->app.model), TrackRestore::NotRestored);
    EXPECT_EQ(r->disk.writes, 0);
    EXPECT_EQ(r->Track(17), before);
    ASSERT_EQ(r->ui.messages.size(), 1u);
    EXPECT_EQ(r->ui.messages[0].text, kRestoreProblem);
    EXPECT_EQ(r->machine.tones, kWarningBeep);
    EXPECT_EQ(r->NoticeTexts().back(), "Lese Sektor " + std::to_string(k) + " von 17");
    EXPECT_FALSE(NoticeIsOpen(r->ui));
  }
}

TEST_P(RestoreOn, HardDiskFailuresEndTheProgram) {
  for (bool write : {false, true}) {
    auto r = Rig();
    r->PutBackup(OtherTrack(17));
    r->disk.onTransfer = [write](const test::FakeDisk::Transfer& t) {
      return t.write == write && t.sector == (write ? 4 : 1) ? kStatusControllerFailure : 0;
    };
    r->ui.answers = {ui::kResultOk};
    EXPECT_EQ(EndCode([&] { RestoreBootTrack(r->app.services, r->app.model); }), 1);
    // A failed write says that the floppy copy can still be used.
    EXPECT_EQ(r->ui.messages.back().text,
              std::string(write ? "Auf die Festplatte konnte nicht geschrieben werden.\r\rDie "
                                  "Sicherheitskopie auf der Diskette ist unverändert; mit "
                                  "ihr\rkann die Wiederherstellung wiederholt werden."
                                : "Von der Festplatte konnte nicht gelesen werden.") +
                  "\r\rDas Programm wird daher abgebrochen.");
  }
}

// RestoreOn inherits the rig and the parameter from BackupOn but not its tests, and the
// instantiation of BackupOn does not cover it.
INSTANTIATE_TEST_SUITE_P(Media, RestoreOn, ::testing::Values(Media::Directory, Media::Image),
                         MediaName);

TEST(Restore, NoDiskInTheDrive) {
  InstallRig r(17, 4, 300);
  r.EmptyDrive();
  r.Prepare();
  r.ui.answers = {ui::kResultOk};
  EXPECT_EQ(RestoreBootTrack(r.app.services, r.app.model), TrackRestore::NotRestored);
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(r.ui.messages[0].text, kRestoreProblem);
  EXPECT_EQ(r.disk.writes, 0);
}

}  // namespace
}  // namespace varno
