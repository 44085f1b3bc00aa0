// An installation cut short before sector 1 (a power cut): sector 1 still
// holds the original boot code, sectors 2-17 partly our images. The window
// offers the restore from the floppy copy, the MBR copy is not used, and a
// new installation never replaces the copy from before with one of the
// half-written track.
#include <gtest/gtest.h>

#include <functional>

#include "app/app.h"
#include "bootmgr/layout.h"
#include "trackops/backup.h"
#include "trackops/removal.h"
#include "trackops/track_plans.h"
#include "dialogs/version.h"
#include "install_rig.h"

namespace varno {
namespace {

namespace bm = bootmgr;
using test::Bytes;
using test::Click;
using test::InstallRig;

const std::string kDone = "Fertig! Der Bootmanager wurde von der Platte entfernt.";

// Our sector d (3..17) as the installer writes it.
Bytes OwnSector(int d) {
  const Bytes run = d >= static_cast<int>(bm::kSectorMainImage) ? PaddedMainImage()
                                                                 : PaddedScreenBlock();
  const int first = d >= static_cast<int>(bm::kSectorMainImage) ? bm::kSectorMainImage
                                                                 : bm::kSectorScreenBlock;
  return Bytes(run.begin() + (d - first) * 512, run.begin() + (d - first + 1) * 512);
}

// The rig's track (data of another loader in sectors 2-17) with a floppy
// copy of it, then an installation that wrote sectors `written` (2 = the
// copy of sector 1, 3-17 our images) and not sector 1.
std::unique_ptr<InstallRig> CutShort(const std::vector<int>& written, bool image = false) {
  auto r = std::make_unique<InstallRig>(17, 4, 300);
  if (image) r->ImageFloppy();
  else r->DirectoryFloppy();
  r->PutBackup(r->OriginalTrack(17));
  for (int d : written) r->disk.SetSector(d - 1, d == 2 ? r->originalSector1 : OwnSector(d));
  r->Prepare();
  return r;
}

std::vector<int> Sectors(int first, int last) {
  std::vector<int> s;
  for (int d = first; d <= last; ++d) s.push_back(d);
  return s;
}

TEST(InterruptedInstall, ToldFromAPlainTrackAndFromARemovalThroughTheMbrCopy) {
  struct Case {
    const char* what;
    std::vector<int> written;
    std::function<void(InstallRig&)> also;
    bool traces, interrupted;
  };
  const Case cases[] = {
      {"nothing written", {}, nullptr, false, false},
      {"sector 2 only", {2}, nullptr, true, true},
      {"sectors 2-10", Sectors(2, 10), nullptr, true, true},
      {"sector 14 alone", {14}, nullptr, true, true},
      {"3-17 without sector 2", Sectors(3, 17), nullptr, true, true},
      // As a removal through the MBR copy leaves the track.
      {"2-17", Sectors(2, 17), nullptr, true, false},
      {"2-17 and a boot manager in sector 1", Sectors(2, 17),
       [](InstallRig& r) { r.disk.SetSector(0, ComposeBootManagerMbr(r.Sector(1).data())); },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = CutShort(c.written);
    if (c.also) {
      c.also(*r);
      r->Prepare();
    }
    EXPECT_EQ(InstallationTraces(r->app.model.FirstTrack.data()), c.traces);
    EXPECT_EQ(InterruptedInstall(r->app.model), c.interrupted);
    const bool shown = r->app.mainForm("Status").text.find("Installation des Boot-Menüs kam nicht "
                                                          "zu Ende") != std::string::npos;
    EXPECT_EQ(shown, c.interrupted);
    const bool installed = ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion);
    EXPECT_EQ(r->app.mainForm("Btn", 4).enabled, installed || c.interrupted) << "Entfernen";
    EXPECT_EQ(r->app.mainForm("Btn", 5).enabled, installed) << "Konfiguration";
  }
}

// The removal of an interrupted installation brings back from the floppy
// what sectors 2-17 held; the MBR copy is refused (sector 2 may still hold
// the other loader's data), and nothing is written then.
TEST(InterruptedInstall, TheRemovalRestoresTheTrackFromTheFloppy) {
  for (bool image : {false, true}) {
    SCOPED_TRACE(image);
    auto r = CutShort(Sectors(2, 10), image);
    r->ui.answers = {ui::kResultYes, ui::kResultOk, ui::kResultOk};
    Click(r->app.mainForm, "Btn", 4);
    ASSERT_EQ(r->ui.messages.size(), 3u);
    EXPECT_EQ(r->ui.messages[2].text, kDone);
    EXPECT_EQ(r->Track(17), r->OriginalTrack(17));
    EXPECT_FALSE(r->app.mainForm("Btn", 4).enabled);
  }
  for (std::vector<int> written : {Sectors(2, 10), Sectors(3, 17)}) {
    auto r = CutShort(written);
    const Bytes track = r->Track(17);
    r->ui.answers = {ui::kResultNo, ui::kResultOk, ui::kResultOk};
    Click(r->app.mainForm, "Btn", 4);
    ASSERT_EQ(r->ui.messages.size(), 3u);
    EXPECT_NE(r->ui.messages[2].text.find("Installation des Boot-Managers wurde unterbrochen"),
              std::string::npos)
        << r->ui.messages[2].text;
    EXPECT_TRUE(r->disk.WriteLog().empty());
    EXPECT_EQ(r->Track(17), track);
  }
}

// Installing again over the interrupted track: the floppy copy from before
// is kept (a copy of the track now would hold our images in 3-10), the
// installation goes on, and its removal gives the whole original track
// back. A copy whose sector 1 is not this disk's, or one that cannot be
// used at all, is not replaced either: the backup stops and asks for
// another floppy.
TEST(InterruptedInstall, InstallingAgainKeepsTheCopyFromBefore) {
  for (bool image : {false, true}) {
    SCOPED_TRACE(image);
    auto r = CutShort(Sectors(2, 10), image);
    // The warning of data in sector 11, the floppy question, the kept copy,
    // the end of the installation.
    r->ui.answers = {ui::kResultOk, ui::kResultOk, ui::kResultOk, ui::kResultOk};
    Click(r->app.mainForm, "Btn", 3);
    ASSERT_EQ(r->ui.messages.size(), 4u);
    EXPECT_NE(r->ui.messages[2].text.find("Sie wird beibehalten"), std::string::npos)
        << r->ui.messages[2].text;
    EXPECT_EQ(r->ui.messages[3].text, "Installation ist vollständig.");
    EXPECT_EQ(r->Backup(), r->OriginalTrack(17));
    EXPECT_EQ(r->FloppyNames(), std::vector<std::string>{"BOOTRACK.(!)"});
    r->ui.answers = {ui::kResultYes, ui::kResultOk, ui::kResultOk};
    Click(r->app.mainForm, "Btn", 4);
    EXPECT_EQ(r->Track(17), r->OriginalTrack(17));
  }
  Bytes otherCode = CutShort({})->OriginalTrack(17);
  otherCode[5] ^= 0xFF;  // another boot code in its sector 1
  for (const Bytes& other : {otherCode, Bytes(63 * 512, 0x11)}) {
    SCOPED_TRACE(other.size());
    auto r = CutShort(Sectors(2, 10));
    r->PutBackup(other);
    const Bytes track = r->Track(17);
    r->ui.answers = {ui::kResultOk, ui::kResultOk, ui::kResultOk};
    Click(r->app.mainForm, "Btn", 3);
    ASSERT_EQ(r->ui.messages.size(), 3u);
    EXPECT_NE(r->ui.messages[2].text.find("wird nicht überschrieben"), std::string::npos)
        << r->ui.messages[2].text;
    EXPECT_EQ(r->ui.messages[2].style, ui::kOkOnly + ui::kCritical);
    EXPECT_EQ(r->Backup(), other);
    EXPECT_EQ(r->Track(17), track);
  }
}

}  // namespace
}  // namespace varno
