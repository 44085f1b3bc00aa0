// Another program writes sector 1 while the configuration or the user
// management is open. "&OK" then writes nothing: the box says the disk
// changed, and the other program's sector stays exactly as it wrote it,
// whichever bytes it changed (the dialog's own fields among them). A sector
// the dialog opened on that holds no boot manager of this version is not
// written either.
#include <gtest/gtest.h>

#include <functional>

#include "base/markup.h"
#include "config_rig.h"
#include "dialogs/config.h"
#include "dialogs/track_writer.h"
#include "dialogs/users.h"

namespace varno {
namespace {

using test::ConfigRig;
using test::Sector;

// What the other program does to sector 1.
struct Change {
  const char* what;
  std::function<void(bootmgr::SectorView)> apply;
};

const Change kChanges[] = {
    {"foreign boot code over the same table",
     [](bootmgr::SectorView v) {
       for (std::size_t i = 0; i < bootmgr::kMbrPartitionTable; ++i)
         v.data()[i] = static_cast<std::uint8_t>(0x90 + i % 7);
     }},
    {"a partition entry added",
     [](bootmgr::SectorView v) { test::PutEntry(v.data(), 4, 0, 0x83, 900000, 2048); }},
    {"a name the configuration writes", [](bootmgr::SectorView v) { v.SetEntryName(1, "Theirs"); }},
    {"a user record", [](bootmgr::SectorView v) { v.SetUser(5, "Other", "pw", 0x81); }},
    {"one bit of the mode byte", [](bootmgr::SectorView v) { v.SetModeByte(v.ModeByte() ^ 0x80); }},
};

// A dialog opened, an edit made, then `midway` (the other program), then OK.
struct Dialog {
  const char* name;
  std::function<void(ConfigRig&, const std::function<void()>& midway)> run;
};

const Dialog kDialogs[] = {
    {"configuration",
     [](ConfigRig& r, const std::function<void()>& midway) {
       r.Script("ConfTuev", [&](ui::Form& f) {
         test::Type(f, "Eingabe", 0, "Mein Linux");
         test::Click(f, "BmProp", 0);
         midway();
         test::Click(f, "Btn", 0);
       });
       OpenConfiguration(r.app.services, r.app.model.MultiUserFlag);
     }},
    {"user management",
     [](ConfigRig& r, const std::function<void()>& midway) {
       r.Script("PasswordForm", [&](ui::Form& f) {
         test::Type(f, "NameBox", "Anna");
         test::Tab(f);
         midway();
         test::Click(f, "PwBtn", 0);
       });
       ShowUserManagement(r.app.services);
     }},
};

TEST(DialogRace, AChangeWhileTheDialogIsOpenIsNeverWrittenOver) {
  for (const Dialog& d : kDialogs) {
    for (const Change& c : kChanges) {
      SCOPED_TRACE(std::string(d.name) + ", " + c.what);
      ConfigRig r;
      r.Prepare();
      r.disk.log.clear();
      Sector theirs = r.sector();
      c.apply(bootmgr::SectorView(theirs.data()));
      r.ui.answers = {ui::kResultOk};
      d.run(r, [&] { r.SetSector(theirs); });
      EXPECT_EQ(r.sector(), theirs);
      EXPECT_EQ(r.disk.writes, 0);
      ASSERT_EQ(r.ui.messages.size(), 1u);
      EXPECT_EQ(r.ui.messages[0].text, ExpandMarkup(kDiskChangedMessage));
      EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), r.app.model.SectorOnDisk.begin()))
          << "the window shows the disk as it is";
    }
    // A sector written back as it was is no change: the save goes ahead.
    SCOPED_TRACE(std::string(d.name) + ", the same bytes written again");
    ConfigRig r;
    r.Prepare();
    const Sector same = r.sector();
    d.run(r, [&] { r.SetSector(same); });
    EXPECT_TRUE(r.ui.messages.empty());
    EXPECT_EQ(r.disk.writes, 1);
    EXPECT_NE(r.sector(), same);
  }
}

// Between the version test and the read that fills the dialog another
// program puts foreign code there: the dialog opens on that sector, and
// OK finds no boot manager in it and writes nothing.
TEST(DialogRace, ASectorWithoutTheBootManagerIsNotConfigured) {
  ConfigRig r;
  r.Prepare();
  Sector theirs = r.sector();
  kChanges[0].apply(bootmgr::SectorView(theirs.data()));
  int reads = 0;
  r.disk.onTransfer = [&](const test::FakeDisk::Transfer& t) {
    // The hook runs before the transfer: the second read (the filling) gets it.
    if (!t.write && t.sector == 1 && ++reads == 2) r.SetSector(theirs);
    return 0;
  };
  r.ui.answers = {ui::kResultOk};
  r.Script("ConfTuev", [&](ui::Form& f) {
    test::Type(f, "Eingabe", 0, "Mein Linux");
    test::Click(f, "Btn", 0);
  });
  OpenConfiguration(r.app.services, r.app.model.MultiUserFlag);
  r.disk.onTransfer = nullptr;
  EXPECT_EQ(r.sector(), theirs);
  EXPECT_EQ(r.disk.writes, 0);
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(r.ui.messages[0].text, ExpandMarkup(kDiskChangedMessage));
}

// The user management opened from the configuration saves a user: the
// configuration's OK then saves over that sector, not as a change by
// another program; both saves are on the disk.
TEST(DialogRace, TheUserManagementsSaveIsTheConfigurationsOwn) {
  ConfigRig r;
  r.Prepare();
  r.Script("ConfTuev", [&](ui::Form& f) {
    test::Click(f, "UserTypeOpt", 1);
    r.Script("PasswordForm", [](ui::Form& p) {
      test::Type(p, "NameBox", "Anna");
      test::Tab(p);
      test::Click(p, "PwBtn", 0);
    });
    test::Click(f, "Btn", 2);
    test::Type(f, "Eingabe", 0, "Mein Linux");
    test::Click(f, "Btn", 0);
  });
  OpenConfiguration(r.app.services, r.app.model.MultiUserFlag);
  EXPECT_TRUE(r.ui.messages.empty());
  EXPECT_EQ(r.disk.writes, 2);
  EXPECT_EQ(r.view().UserName(0), "Anna    ");
  EXPECT_EQ(r.view().EntryName(0).substr(0, 10), "Mein Linux");
  EXPECT_TRUE(r.view().ModeByte() & bootmgr::kModeMultiUser);
}

}  // namespace
}  // namespace varno
