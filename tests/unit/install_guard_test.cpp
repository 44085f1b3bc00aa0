// What the installation looks at before it writes: data of another loader
// in sectors 2-17, and a file system where the MBR should be.
#include <gtest/gtest.h>

#include "bootmgr/sector_view.h"
#include "trackops/backup.h"
#include "trackops/installer.h"
#include "trackops/removal.h"
#include "dialogs/version.h"
#include "install_rig.h"

namespace varno {
namespace {

using test::Bytes;
using test::EndCode;
using test::InstallRig;

const std::string kInstallTitle = "Boot-Manager installieren";
const std::string kBackupQuestionStart = "Vor der Installation des Boot-Managers";

// A plain disk: nothing behind the MBR in sectors 2-17.
std::unique_ptr<InstallRig> PlainDisk() {
  auto r = std::make_unique<InstallRig>(63, 16, 200);
  r->ClearLoaderArea();
  r->DirectoryFloppy();
  return r;
}

// What the area behind the MBR may hold without a warning, and what not.
TEST(InstallGuard, TellsALoaderAreaFromAnEmptyOne) {
  struct Case {
    const char* what;
    std::function<void(InstallRig&)> prepare;
    bool warned;
  };
  const Case cases[] = {
      {"zeros", [](InstallRig&) {}, false},
      {"spaces in sector 9", [](InstallRig& r) { r.disk.SetSector(8, Bytes(512, 0x20)); }, false},
      {"zeros and spaces", [](InstallRig& r) { r.disk.Sector(4)[100] = 0x20; }, false},
      {"sector 2 is sector 1's boot code",
       [](InstallRig& r) {
         Bytes s2 = r.Sector(1);
         s2[0x1BE + 4] = 0x83;  // another table: only the code counts
         r.disk.SetSector(1, s2);
       },
       false},
      {"data beyond sector 17 only", [](InstallRig& r) { r.disk.Sector(17)[0] = 0xEB; }, false},
      {"a loader's core from sector 2 on",
       [](InstallRig& r) {
         for (int d = 2; d <= 17; ++d) r.disk.SetSector(d - 1, test::TrackPattern(d));
       },
       true},
      {"one byte in sector 17", [](InstallRig& r) { r.disk.Sector(16)[511] = 0x01; }, true},
      {"sector 2 with one byte of code changed",
       [](InstallRig& r) {
         Bytes s2 = r.Sector(1);
         s2[20] ^= 0xFF;
         r.disk.SetSector(1, s2);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = PlainDisk();
    c.prepare(*r);
    r->Prepare();
    const Bytes before = r->Track(63);
    if (!c.warned) {
      r->ui.answers = {ui::kResultOk, ui::kResultOk};
      InstallFromMainWindow(r->app);
      ASSERT_EQ(r->ui.messages.size(), 2u);
      EXPECT_EQ(r->ui.messages[0].text.rfind(kBackupQuestionStart, 0), 0u);
      EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
      continue;
    }
    // The stop box first; Abbrechen leaves disk and floppy alone.
    r->ui.answers = {ui::kResultCancel};
    InstallFromMainWindow(r->app);
    ASSERT_EQ(r->ui.messages.size(), 1u);
    const test::ShownMessage& m = r->ui.messages[0];
    EXPECT_EQ(m.style, ui::kOkCancel + ui::kCritical);
    EXPECT_EQ(m.title, kInstallTitle);
    EXPECT_NE(m.text.find("anderen Boot-Loaders"), std::string::npos) << m.text;
    EXPECT_NE(m.text.find("nicht mehr starten"), std::string::npos) << m.text;
    EXPECT_EQ(r->disk.writes, 0);
    EXPECT_TRUE(r->FloppyNames().empty());
    EXPECT_EQ(r->Track(63), before);
  }
}

// OK at the stop box goes on only through a successful floppy backup, which
// then holds the other loader's sectors.
TEST(InstallGuard, AWarnedInstallationGoesOnOnlyAfterTheBackup) {
  {
    auto r = PlainDisk();
    for (int d = 2; d <= 17; ++d) r->disk.SetSector(d - 1, test::TrackPattern(d));
    r->Prepare();
    const Bytes before = r->Track(63);
    r->ui.answers = {ui::kResultOk, ui::kResultOk, ui::kResultOk};
    InstallFromMainWindow(r->app);
    ASSERT_EQ(r->ui.messages.size(), 3u);
    EXPECT_EQ(r->ui.messages[1].text.rfind(kBackupQuestionStart, 0), 0u);
    EXPECT_EQ(r->ui.messages[2].text, "Installation ist vollständig.");
    EXPECT_EQ(r->Backup(), before);
    EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
  }
  {  // OK at the stop box, then no floppy: nothing written.
    auto r = PlainDisk();
    r->disk.Sector(5)[0] = 0xEB;
    std::filesystem::remove(r->floppyPath());
    r->EmptyDrive();
    r->Prepare();
    r->ui.answers = {ui::kResultOk, ui::kResultOk, ui::kResultOk};
    InstallFromMainWindow(r->app);
    ASSERT_EQ(r->ui.messages.size(), 3u);
    EXPECT_EQ(r->ui.messages[2].title, "Aktuellen Boot-Track sichern");
    EXPECT_EQ(r->disk.writes, 0);
  }
}

// "/FASTINST" makes no backup: it refuses with exit code 1 and a line on
// stderr, and writes nothing.
TEST(InstallGuard, FastInstallRefusesOverAnotherLoader) {
  auto r = PlainDisk();
  r->disk.Sector(1)[0] = 0x52;
  r->Prepare();
  r->app.FastInstall = true;
  testing::internal::CaptureStderr();
  const int code = EndCode([&] { InstallFromMainWindow(r->app); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("sectors 2-17"), std::string::npos) << err;
  EXPECT_NE(err.find("/FASTINST"), std::string::npos) << err;
  EXPECT_TRUE(r->ui.messages.empty());
  EXPECT_EQ(r->disk.writes, 0);
}

// The track a removal through the MBR copy leaves behind (our images in
// 3-17, sector 2 = sector 1's code) installs again without a word, and an
// installation over a boot manager never asks.
TEST(InstallGuard, OurOwnTrackIsNoForeignLoader) {
  auto r = PlainDisk();
  r->disk.Sector(1)[7] = 0x33;  // sector 2 holds something before the first installation
  r->disk.Sector(1)[510] = 0x55;
  r->disk.Sector(1)[511] = 0xAA;
  r->Prepare();
  r->ui.answers = {ui::kResultOk, ui::kResultOk, ui::kResultOk};
  InstallFromMainWindow(r->app);
  ASSERT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
  r->app.FastInstall = true;
  InstallFromMainWindow(r->app);  // over itself
  ASSERT_EQ(RestoreFromMbrCopy(r->app.services, r->app.model), MbrCopyRestore::Done);
  RefreshDiskView(r->app);  // as the removal ends
  ASSERT_FALSE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
  r->ui.messages.clear();
  InstallFromMainWindow(r->app);
  EXPECT_TRUE(r->ui.messages.empty());
  EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
}

}  // namespace
}  // namespace varno
