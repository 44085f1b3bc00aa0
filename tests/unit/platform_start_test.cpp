// The start on Linux as the user meets it: the window on screen before the
// start word's boxes, a read-only disk said and refused at once, the
// geometry as the disk and the command line give it, and the listing.
#include <gtest/gtest.h>

#include <cstring>

#include "app/app.h"
#include "app/listing.h"
#include "disk/disk_picture.h"
#include "app/read_only.h"
#include "app/wiring.h"
#include "bootmgr/sector_view.h"
#include "platform/disk_open.h"
#include "trackops/installer.h"
#include "unit/disk_test_files.h"
#include "fake_disk.h"
#include "program_rig.h"
#include "scripted_ui.h"

namespace varno {
namespace {

using test::EndCode;
using test::FakeDisk;
using test::PutEntry;
using test::ProgramOver;
using test::PutSignature;
using test::ScriptedUi;

// Records message boxes and window updates in the order they happen.
class OrderUi : public ScriptedUi {
 public:
  std::vector<std::string> order;
  int ShowMessage(const std::string& text, int style, const std::string& title) override {
    order.push_back("box");
    return ScriptedUi::ShowMessage(text, style, title);
  }
  void Update(ui::Form& form) override {
    order.push_back("update:" + form.name);
    ScriptedUi::Update(form);
  }
};

TEST(PlatformStart, StartWordBoxesStandOnTheDrawnWindow) {
  for (const char* word : {"/TEST", "/unknown"}) {
    FakeDisk disk(200, 16, 63);
    PutSignature(disk.Sector(0));
    ProgramOver<OrderUi> r(disk);
    r.app.CommandLine = word;
    r.ui.answers = {ui::kResultOk};
    EndCode([&] { RunProgram(r.app); });
    ASSERT_GE(r.ui.order.size(), 2u) << word;
    EXPECT_EQ(r.ui.order[0], "update:MainForm") << word;
    EXPECT_EQ(r.ui.order[1], "box") << word;
  }
}

TEST(PlatformStart, ReadOnlyDiskIsSaidAndEveryChangeRefusedBeforeAnyQuestion) {
  FakeDisk disk(200, 16, 63);
  PutSignature(disk.Sector(0));
  PutEntry(disk.Sector(0), 1, 0x80, 0x06, 63, 20000);
  disk.readOnly = true;
  ProgramOver<> r(disk);
  r.app.ReadOnlyDisk = true;
  int ran = 0;
  for (auto& op : r.app.operations) op = [&ran](App&) { ++ran; };
  PrepareMainWindow(r.app);
  EXPECT_NE(r.app.mainForm("Status").text.find("■ Die Platte ist schreibgeschützt."),
            std::string::npos)
      << r.app.mainForm("Status").text;

  for (int i = 0; i < 13; ++i) {
    if (i == 6) continue;  // Beenden
    r.ui.messages.clear();
    r.ui.answers = {ui::kResultOk};
    const int before = ran;
    DispatchButton(r.app, i);
    const bool writes = i != 7 && i != 8;  // all but Info and Hilfe
    EXPECT_EQ(IsWritingOperation(i), writes) << "button " << i;
    if (writes) {
      EXPECT_EQ(ran, before) << "button " << i;
      ASSERT_EQ(r.ui.messages.size(), 1u) << "button " << i;
      EXPECT_EQ(r.ui.messages[0].text.rfind("Die Festplatte ist schreibgeschützt.", 0), 0u);
      EXPECT_EQ(r.ui.messages[0].style, ui::kOkOnly + ui::kCritical);
    } else {
      EXPECT_EQ(ran, before + 1) << "button " << i << " only reads";
      EXPECT_TRUE(r.ui.messages.empty());
      r.ui.answers.clear();
    }
  }
  EXPECT_EQ(disk.writes, 0);

  // "/FASTINST" on it ends with code 1, not as a success.
  ProgramOver<> fast(disk);
  fast.app.ReadOnlyDisk = true;
  fast.app.CommandLine = "/FASTINST";
  fast.ui.answers = {ui::kResultOk};
  EXPECT_EQ(EndCode([&] { RunProgram(fast.app); }), 1);
  EXPECT_EQ(disk.writes, 0);
  ASSERT_EQ(fast.ui.messages.size(), 1u);

  // A writable disk is left alone by the guard.
  ProgramOver<> writable(disk);
  int installs = 0;
  writable.app.operations[3] = [&installs](App&) { ++installs; };
  DispatchButton(writable.app, 3);
  EXPECT_EQ(installs, 1);
}

// "/FASTINST" asked to end (a signal noted) before the installation began:
// nothing is written and the program ends with 128 + N; without the signal
// the same start installs.
TEST(PlatformStart, FastInstallAskedToEndBeforeItBeganWritesNothing) {
  for (const int sig : {0, 15}) {
    FakeDisk disk(200, 16, 63);
    PutSignature(disk.Sector(0));
    ProgramOver<> r(disk);
    int installs = 0;
    r.app.operations[3] = [&installs](App&) { ++installs; };
    r.app.CommandLine = "/FASTINST";
    r.machine.endSignal = sig;
    EXPECT_EQ(EndCode([&] { RunProgram(r.app); }), sig ? 128 + sig : 0) << sig;
    EXPECT_EQ(installs, sig ? 0 : 1) << sig;
  }
}

TEST(PlatformStart, NoRestartOfferedWhenTheSystemTookTheNewTable) {
  for (const bool taken : {false, true}) {
    FakeDisk disk(200, 16, 63);
    PutSignature(disk.Sector(0));
    ProgramOver<> r(disk);
    PrepareMainWindow(r.app);
    r.app.model.TableChanged = true;
    r.app.SystemHasNewTable = taken;
    if (!taken) r.ui.answers = {ui::kResultNo};
    EXPECT_EQ(EndCode([&] { LeaveProgram(r.app); }), 0);
    EXPECT_EQ(r.ui.messages.size(), taken ? 0u : 1u) << taken;
  }
}

// What main() takes from the run's wiring: drive A:'s failures kept and
// said after the lines before them, at the end, and a disk that tells the
// kernel nothing once the run is over.
TEST(PlatformStart, WiringKeepsDriveAFailuresForTheEndAndUnhooksTheDisk) {
  test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string image = dir.File("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(image, 8ull << 20));
  DiskRequest request;
  request.path = image;
  OpenedDisk opened = OpenDisk(request);
  ASSERT_TRUE(opened.ok()) << opened.error;
  ScriptedUi ui;
  test::RecordingMachine machine;
  DiskService service(*opened.disk);
  App app(ui, machine, service);
  std::vector<std::string> closing = {"an earlier line"};
  const std::string missing = dir.File("no floppy here");
  {
    RunWiring wiring(app, closing, opened.disk.get(), OpenFloppy(missing), missing);
    EXPECT_TRUE(app.WritingGuarded);
    EXPECT_TRUE(opened.disk->onTableWritten);
    ASSERT_NE(app.services.floppy, nullptr);
    bool exists = true;
    EXPECT_EQ(app.services.floppy->Exists("BOOTRACK.(!)", exists), FloppyStatus::NoDisk);
    EXPECT_EQ(closing.size(), 1u) << "said at the end, not at once";
    wiring.ReportFloppy();
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(closing[0], "an earlier line");
    EXPECT_EQ(closing[1].rfind("varno: drive A: is \"" + missing + "\": ", 0), 0u) << closing[1];
  }
  EXPECT_FALSE(opened.disk->onTableWritten) << "the disk still tells the kernel";
}

// The status pane of an image opened as the command line asks.
std::string StatusOf(const std::string& path, std::optional<DiskGeometry> geometry,
                     BiosMode bios, std::int64_t* total = nullptr) {
  DiskRequest request;
  request.path = path;
  request.geometry = geometry;
  request.bios = bios;
  OpenedDisk opened = OpenDisk(request);
  EXPECT_TRUE(opened.ok()) << opened.error;
  if (!opened.ok()) return "";
  ProgramOver<> r(*opened.disk);
  r.ui.answers = {ui::kResultCancel};  // an all-zero image: the signature question
  PrepareMainWindow(r.app);
  if (total) *total = r.app.model.TotalSectors;
  return r.app.mainForm("Status").text;
}

TEST(PlatformStart, GeometryAsGivenAndNeverLargerThanTheImage) {
  test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string image = dir.File("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(image, 64ull << 20));
  std::int64_t total = 0;
  // The cylinders named are the cylinders shown, with the extensions too.
  std::string status = StatusOf(image, DiskGeometry{10, 2, 16}, BiosMode::Modern, &total);
  EXPECT_NE(status.find("(10 Spuren, 2 Köpfe und 16 Sektoren je Spur)"), std::string::npos)
      << status;
  EXPECT_EQ(total, 10 * 2 * 16);
  EXPECT_EQ(status.find("Hinweis"), std::string::npos);

  // An image smaller than one cylinder of the BIOS's geometry.
  const std::string tiny = dir.File("tiny.img");
  ASSERT_TRUE(test::MakeSparseFile(tiny, 200 * 512));
  status = StatusOf(tiny, std::nullopt, BiosMode::Modern, &total);
  EXPECT_LE(total, 200);
  EXPECT_GE(total, 63);
  EXPECT_EQ(status.find("Hinweis"), std::string::npos) << status;
  // The note about an outdated BIOS belongs to --bios=outdated alone.
  status = StatusOf(tiny, std::nullopt, BiosMode::Outdated);
  EXPECT_NE(status.find("■ Hinweis:"), std::string::npos) << status;
  status = StatusOf(image, std::nullopt, BiosMode::NoExtensions);
  EXPECT_EQ(status.find("Hinweis"), std::string::npos) << status;
}

TEST(Listing, InstalledBootManagerWithItsConfiguration) {
  FakeDisk disk(200, 16, 63);
  PutSignature(disk.Sector(0));
  PutEntry(disk.Sector(0), 2, 0x80, 0x83, 63, 20160);
  ProgramOver<> r(disk);
  r.app.FastInstall = true;
  PrepareMainWindow(r.app);
  InstallFromMainWindow(r.app);
  // Configured afterwards: multi-user, the German keyboard, a name.
  std::uint8_t* s1 = disk.Sector(0);
  s1[bootmgr::kMbrOptionByte] |= bootmgr::kOptGermanKeyboard;
  s1[bootmgr::kMbrModeByte] = bootmgr::kModeMultiUser;
  bootmgr::SectorView(s1).SetEntryName(1, "Linux \x84");  // code page 437 for ä
  // As --list reads it: the picture alone, no window.
  const PictureRead read = ReadDiskPicture(r.service, '.');
  ASSERT_TRUE(read.ok());

  const Listing listing = MakeListing(read.picture, ReadExtendedDrives(r.service, read.picture),
                                      '.', {"d.img", false, true, 200 * 16 * 63});
  const std::string json = ListingJson(listing);
  for (const char* part :
       {"\"installed\": true, \"version\": \"V1.6.0\", \"this_version\": true",
        "\"Linux ä\"", "\"auto_select\": true", "\"german_keyboard\": true", "\"beep\": false",
        "\"countdown\": 9, \"mode\": \"multi-user\", \"hide_other_primaries\": false",
        "{\"kind\": \"partition\", \"slot\": 2, \"active\": true, \"status\": 128, \"type\": 131,"
        " \"type_name\": \"Linux\", \"start\": 63, \"sectors\": 20160,",
        "{\"kind\": \"free\", \"start\": 20223, \"sectors\": 181377,"})
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  const std::string text = ListingText(listing);
  for (const char* part : {"Boot manager: installed, version V1.6.0", "Menu 2: Linux ä",
                           "Mode: multi-user", "German keyboard"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

}  // namespace
}  // namespace varno
