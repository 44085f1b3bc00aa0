// The disk as a script, planned over a disk of bytes: a dump read back is
// the disk byte for byte, however odd its bytes; the entries reach their
// slots by the window's moves with their bytes whole; a hidden entry can be
// the active one; users keep their slots and passwords.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/apply.h"
#include "app/listing.h"
#include "app/script.h"
#include "base/cp437.h"
#include "bootmgr/sector_view.h"
#include "dialogs/users.h"
#include "disk/disk_picture.h"
#include "fake_disk.h"
#include "trackops/track_plans.h"

namespace varno {
namespace {

namespace bm = bootmgr;
using test::FakeDisk;
using test::PutEntry;
using test::PutSignature;

constexpr std::uint32_t kCylinder = 16 * 63;

struct Disk {
  Disk() : disk(200, 16, 63), service(disk) { PutSignature(disk.Sector(0)); }
  std::uint8_t* sector1() { return disk.Sector(0); }
  // The boot manager as the installer leaves it over the table there.
  void Install() {
    const std::vector<std::uint8_t> mbr = ComposeBootManagerMbr(sector1());
    std::copy(mbr.begin(), mbr.end(), sector1());
  }
  DiskPicture Picture() {
    const PictureRead read = ReadDiskPicture(service, '.');
    EXPECT_TRUE(read.ok());
    return read.picture;
  }
  ApplyPlan Plan(const std::string& text, std::vector<std::optional<std::string>> passwords = {}) {
    const ParsedScript parsed = ParseScript(text);
    EXPECT_FALSE(parsed.problem) << parsed.problem->line << ": " << parsed.problem->message;
    passwords.resize(parsed.script.users.size());
    script = parsed.script;
    return PlanApply(Picture(), script, passwords);
  }
  std::string Dump() {
    const DiskPicture p = Picture();
    return DumpScript(MakeListing(p, p.Logical, '.', {"d.img", false, false, 200 * kCylinder}));
  }
  FakeDisk disk;
  DiskService service;
  Script script;
};

std::string Changes(const ApplyPlan& plan) {
  std::string text;
  for (const ScriptChange& c : plan.changes) text += std::to_string(c.line) + ": " + c.text + "\n";
  return text;
}

TEST(Script, NamesKeepEveryByteOfCodePage437) {
  // A quote, a backslash, NUL, a graphic character, an umlaut, a box line.
  const std::string cp437("\"\\\x00\x01\x84\xC4z", 7);
  const ParsedScript parsed =
      ParseScript("menu1: " + ScriptQuoted(Cp437ToUtf8(cp437)) + "\nuser: " +
                  ScriptQuoted(Cp437ToUtf8(cp437)) + " password=no\n");
  ASSERT_FALSE(parsed.problem) << parsed.problem->message;
  EXPECT_EQ(*parsed.script.menu[0].value, cp437);
  EXPECT_EQ(parsed.script.users[0].name, cp437);
  // Escapes by hand, and a bare name up to the end of the line.
  EXPECT_EQ(*ParseScript("menu2: \"a\\x8Eb\"").script.menu[0 + 1].value, "a\x8E" "b");
  EXPECT_EQ(*ParseScript("menu3:   Linux Mint  \r\n").script.menu[2].value, "Linux Mint");
}

TEST(Script, ADumpOfOddBytesPlansNothing) {
  Disk d;
  std::uint8_t* s = d.sector1();
  PutEntry(s, 1, 0x01, 0x06, 63, 10 * kCylinder - 63);           // status 01h, not 80h
  PutEntry(s, 2, 0x00, 0x83, 5 * kCylinder, 20 * kCylinder);     // overlaps slot 1
  PutEntry(s, 4, 0x80, 0x17, 190 * kCylinder, 50 * kCylinder);   // past the end, hidden, active
  d.Install();
  const bm::SectorView v(s);
  v.SetEntryName(0, std::string("\"Q\"\\\x00\x01 ", 8));
  v.SetEntryName(3, "  leading blanks");
  v.SetOptionByte(0x80 | bm::kOptBeep);   // bit 7, which no script names
  v.SetCountdownDigit(0x00);              // no digit: reads as 0
  v.SetModeByte(0x04 | bm::kModeHidePrimaries);
  v.SetUser(3, "bert", "pw", 0x80 | 0x10 | 0x02);  // bit 4, unused
  v.SetUser(7, "x y", "", 0x80 | 0x40 | 0x2F);
  v.SetUser(8, "ghost", "zz", 0x10);               // not in use
  const Sector1 before = d.disk.Mbr();
  const std::string dump = d.Dump();
  const ApplyPlan plan = d.Plan(dump);
  ASSERT_FALSE(plan.refusal) << plan.refusal->message << "\n" << dump;
  EXPECT_EQ(Changes(plan), "") << dump;
  EXPECT_EQ(plan.track.sector1, before);
  EXPECT_TRUE(plan.track.ahead.empty());
}

TEST(Script, EntriesMoveWithTheirBytesWhole) {
  Disk d;
  PutEntry(d.sector1(), 1, 0x80, 0x06, 63, 10 * kCylinder - 63);
  PutEntry(d.sector1(), 2, 0x00, 0x83, 10 * kCylinder, 20 * kCylinder);
  d.sector1()[0x1BE + 1] = 0x42;  // a CHS field of another tool's making
  const Sector1 before = d.disk.Mbr();
  const bm::ConstSectorView was(before.data());
  const ApplyPlan plan = d.Plan("slot1 : start=10080, size=20160, type=83\n"
                                "slot3 : start=63, size=10017, type=6, bootable\n");
  ASSERT_FALSE(plan.refusal) << plan.refusal->message;
  const bm::ConstSectorView now(plan.track.sector1.data());
  EXPECT_TRUE(std::equal(was.EntryBytes(1), was.EntryBytes(1) + 16, now.EntryBytes(0)));
  EXPECT_TRUE(std::equal(was.EntryBytes(0), was.EntryBytes(0) + 16, now.EntryBytes(2)));
  EXPECT_EQ(now.Type(1), 0);
  EXPECT_EQ(now.Type(3), 0);
  EXPECT_TRUE(plan.fills.empty());
  EXPECT_EQ(Changes(plan), "1: slot 1: the entry of slot 2 moves here\n"
                           "2: slot 3: the entry of slot 1 moves here\n");
}

TEST(Script, ANewHiddenEntryCanBeTheActiveOne) {
  Disk d;
  PutEntry(d.sector1(), 1, 0x80, 0x83, 100 * kCylinder, kCylinder);
  // Slot 1 keeps its entry and gives up being active; slot 2 is made in
  // the free area behind the first track, active and hidden.
  const ApplyPlan plan = d.Plan("slot1 : start=100800, size=1008, type=83\n"
                                "slot2 : start=63, size=10017, type=16, bootable\n");
  ASSERT_FALSE(plan.refusal) << plan.refusal->message;
  const bm::ConstSectorView now(plan.track.sector1.data());
  EXPECT_EQ(now.Status(0), 0);
  EXPECT_EQ(now.Type(0), 0x83);
  EXPECT_EQ(now.Status(1), bm::kPartActive);
  EXPECT_EQ(now.Type(1), 0x16);
  EXPECT_EQ(now.StartLba(1), 63u);
  EXPECT_EQ(now.SectorCount(1), 10 * kCylinder - 63);
  EXPECT_EQ(now.StartChs(1), bm::Chs::Pack(0, 1, 1));
  EXPECT_EQ(now.EndChs(1), bm::Chs::Pack(9, 15, 63));
  ASSERT_EQ(plan.fills.size(), 1u);
  EXPECT_EQ(plan.fills[0].start, 63u);
  EXPECT_EQ(Changes(plan),
            "2: slot 2: create the entry start=63, size=10017, type=16; its first sector is "
            "overwritten\n"
            "2: slot 2: active (the others not)\n"
            "2: slot 2: hidden (type 16)\n");
}

TEST(Script, UsersKeepTheirSlotsAndPasswords) {
  Disk d;
  d.Install();
  const bm::SectorView v(d.sector1());
  v.SetUser(0, "anna", "", 0x80 | 0x01);
  v.SetUser(3, "bert", "pw", 0x80 | 0x02);
  const std::string script = "boot-manager: installed\n"
                             "user: bert entries=2,4 password=yes\n"
                             "user: neu password=no\n";
  ApplyPlan plan = d.Plan(script);
  ASSERT_FALSE(plan.refusal) << plan.refusal->message;
  UserList users = UsersFromSector(plan.track.sector1.data());
  EXPECT_EQ(users[3].UserName, "bert    ");
  EXPECT_EQ(users[3].Password, "pw    ");  // kept: none given
  EXPECT_EQ(users[3].Rights, 0x0A);
  EXPECT_EQ(users[0].UserName, "neu     ");  // anna's slot, now free
  EXPECT_FALSE(users[1].InUse);
  EXPECT_TRUE(plan.passwordsWanted.empty());
  EXPECT_EQ(Changes(plan), "2: user \"anna\": delete\n"
                           "2: user \"bert\": entries=2,4 floppy=no administrator=no\n"
                           "3: user \"neu\": add, entries=none floppy=no administrator=no, no "
                           "password\n");
  // A password given replaces the one there; a new user with password=yes
  // and none given is to be asked.
  plan = d.Plan(script, {"xy", std::nullopt});
  EXPECT_EQ(UsersFromSector(plan.track.sector1.data())[3].Password, "xy    ");
  plan = d.Plan("user: neu password=yes\n");
  EXPECT_EQ(plan.passwordsWanted, std::vector<int>{0});
}

}  // namespace
}  // namespace varno
