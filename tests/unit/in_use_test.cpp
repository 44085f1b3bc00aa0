// Changes beside partitions in use: which planned tables disturb a
// partition in use, the buttons that are refused for it (with the box that
// names its mount point, before any question) and those that go ahead
// beside it, the box of what the kernel did not take, and the kernel's
// files read for the uses.
#include "app/in_use.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "app/app.h"
#include "bootmgr/sector_view.h"
#include "fake_disk.h"
#include "program_rig.h"
#include "scripted_ui.h"

namespace varno {
namespace {

using test::PutEntry;
using Kind = PartitionUse::Kind;

// Slot 1 (FAT32) mounted at /boot/efi, slot 2 unused by anybody, slot 3 empty, slot 4 an
// extended entry whose logical drive 5 is mounted.
constexpr std::uint32_t kLogicalStart = 60063;
// Number 5 has no slot of its own in the table. Its start, 60063, lies 63 sectors into the
// extended entry of slot 4 (60000 to 99999), so a change of that entry is reported as use 5, slot
// 4.
const std::vector<PartitionUse> kUses = {
    {1, 1008, 20000, Kind::Mounted, "/boot/efi"},
    {5, kLogicalStart, 5000, Kind::Mounted, "/srv/data lake"},
};

// Slot 1 must keep the start and length of the first use in kUses, and slot 4 must span the
// second. PutEntry counts slots from 1, whereas SectorView counts entries from 0.
Sector1 Table() {
  Sector1 s{};
  PutEntry(s.data(), 1, 0x80, 0x0C, 1008, 20000);
  PutEntry(s.data(), 2, 0x00, 0x07, 30000, 20000);
  PutEntry(s.data(), 4, 0x00, 0x05, 60000, 40000);
  test::PutSignature(s.data());
  return s;
}

TEST(InUse, WhichPlansDisturbAPartitionInUse) {
  using Change = void (*)(bootmgr::SectorView);
  struct Case {
    const char* what;
    Change change;
    int number, slot;  // the use disturbed and its entry; 0: none
  };
  // The changes index entries from 0, the expected slots count from 1: SwapEntries(1, 2) exchanges
  // slots 2 and 3. The first row also clears the active flag of the mounted entry and still
  // expects no disturbance, because the status byte does not count, while type, size and position
  // do.
  const Case cases[] = {
      {"another entry made active", [](bootmgr::SectorView v) { v.SetStatus(0, 0), v.SetStatus(1, 0x80); }, 0, 0},
      {"another entry deleted", [](bootmgr::SectorView v) { v.ClearEntry(1); }, 0, 0},
      {"another entry hidden", [](bootmgr::SectorView v) { v.SetType(1, 0x17); }, 0, 0},
      {"another entry moved to an empty slot", [](bootmgr::SectorView v) { v.SwapEntries(1, 2); }, 0, 0},
      {"a new entry in an empty slot", [](bootmgr::SectorView v) { v.SetType(2, 0x0C), v.SetStartLba(2, 50000), v.SetSectorCount(2, 100); }, 0, 0},
      {"the mounted one deleted", [](bootmgr::SectorView v) { v.ClearEntry(0); }, 1, 1},
      {"the mounted one's type", [](bootmgr::SectorView v) { v.SetType(0, 0x8E); }, 1, 1},
      {"the mounted one's size", [](bootmgr::SectorView v) { v.SetSectorCount(0, 20001); }, 1, 1},
      {"the mounted one renumbered", [](bootmgr::SectorView v) { v.SwapEntries(0, 1); }, 1, 1},
      {"the entry that holds a mounted logical drive, hidden", [](bootmgr::SectorView v) { v.SetType(3, 0x15); }, 5, 4},
      {"the entry that holds a mounted logical drive, moved", [](bootmgr::SectorView v) { v.SwapEntries(2, 3); }, 5, 4},
  };
  const Sector1 onDisk = Table();
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, as the view writes straight into these bytes and changes
    // would otherwise add up.
    Sector1 planned = onDisk;
    c.change(bootmgr::SectorView(planned.data()));
    const DisturbedUse d = FindDisturbedUse(onDisk.data(), planned.data(), kUses);
    // The use is a null pointer when nothing is disturbed, which the table writes as number 0.
    EXPECT_EQ(d.use ? d.use->number : 0, c.number) << c.what;
    EXPECT_EQ(d.slot, c.slot) << c.what;
  }
  // A partition the kernel still holds under a number whose slot is empty
  // now: a new entry there would take its number.
  const std::vector<PartitionUse> stale = {{3, 50000, 100, Kind::Swap, "/dev/sdb3"}};
  // The same sectors, 50000 with length 100, went into slot 3 without objection in the table of
  // cases above. Only the stale use with number 3 makes the difference here.
  Sector1 planned = onDisk;
  PutEntry(planned.data(), 3, 0, 0x83, 50000, 100);
  EXPECT_EQ(FindDisturbedUse(onDisk.data(), planned.data(), stale).slot, 3);
}

TEST(InUse, TheBoxNamesWhatUsesThePartition) {
  // Start and length can stay 0 because the text is built from number, kind and name. These are
  // named locals since the argument of InUseRefusalText holds a pointer to the use.
  const PartitionUse swap{2, 0, 0, Kind::Swap, "/dev/sda2"};
  const PartitionUse held{1, 0, 0, Kind::Holder, "dm-0"};
  const PartitionUse odd{1, 0, 0, Kind::Mounted, "/mnt/a\nb"};
  EXPECT_EQ(InUseRefusalText({&kUses[0], 1}),
            "Die Partition 1 ist eingehängt unter:\r/boot/efi\r\rSolange sie benutzt wird, bleibt ihr "
            "Eintrag in der\rPartitionstabelle, wie er ist.");
  // Number 5 differs from slot 4, which selects the wording for a logical drive inside another
  // partition. In the call before, both are 1.
  EXPECT_EQ(InUseRefusalText({&kUses[1], 4}),
            "Das logische Laufwerk 5 in der Partition 4 ist eingehängt unter:\r/srv/data lake\r\r"
            "Solange es benutzt wird, bleibt der Eintrag der\rPartition 4 in der "
            "Partitionstabelle, wie er ist.");
  // rfind with position 0 can match only at the start, so this checks the beginning of the text
  // and leaves the rest open.
  EXPECT_EQ(InUseRefusalText({&swap, 2}).rfind(
                "Die Partition 2 ist als Auslagerungsspeicher\r(swap) in Gebrauch.\r\r", 0),
            0u);
  EXPECT_EQ(InUseRefusalText({&held, 1}).rfind("Die Partition 1 ist in Gebrauch durch:\rdm-0\r\r", 0),
            0u);
  EXPECT_NE(InUseRefusalText({&odd, 1}).find("unter:\r/mnt/a?b\r"), std::string::npos)
      << "a control character of a mount point shows as \"?\"";
}

struct Rig : test::ProgramRig<> {
  // 200 cylinders of 16 heads and 63 sectors give 201600 sectors, enough for the last entry, which
  // ends at 99999. One cylinder is 1008 sectors, the start of slot 1.
  Rig() : ProgramRig(test::FakeDisk(200, 16, 63)) {
    const Sector1 t = Table();
    std::copy(t.begin(), t.end(), disk.Sector(0));
    // Fixed uses replace those of the machine running the test, and the counter records each
    // query. The lambda keeps a pointer to this rig, so the rig must stay where it was built.
    app.partitionUses = [this] {
      ++asked;
      return kUses;
    };
    Prepare();
  }
  // Selects the row of the entry in slot k.
  void SelectSlot(int k) {
    const ui::Control& list = app.mainForm(kPartLst);
    // List rows need not match slot numbers, so the slot is taken from the row's item value. The
    // search runs anew at each call because an operation may have moved entries.
    for (int row = 0; row < list.ListCount(); ++row)
      if (RowOfItemValue(list.itemData[row]).slot == k) {
        test::Choose(app.mainForm, kPartLst.name, kPartLst.index, row);
        return;
      }
    // This records a failure but does not stop the test: the caller goes on with whatever row was
    // selected before.
    ADD_FAILURE() << "no row for slot " << k;
  }
  int asked = 0;
};

TEST(InUse, TheButtonsLeaveAPartitionInUseAlone) {
  struct Case {
    const char* what;
    int slot, button;
  };
  // "Auf" is pressed on slot 2, which nobody uses. Moving it up would swap it with slot 1 and
  // renumber the mounted partition, so the box has to name /boot/efi.
  const Case cases[] = {
      {"Löschen", 1, 1}, {"Verstecken", 1, 11}, {"Auf", 2, 9},
      {"Verstecken of the entry with the mounted logical drive", 4, 11},
      {"Löschen of the entry with the mounted logical drive", 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case lets the message list and the query counter start empty.
    Rig r;
    r.SelectSlot(c.slot);
    r.ui.answers = {ui::kResultOk};
    DispatchButton(r.app, c.button);
    ASSERT_EQ(r.ui.messages.size(), 1u) << "the refusal, and no question before it";
    const std::string mount = c.slot == 4 ? "/srv/data lake" : "/boot/efi";
    EXPECT_NE(r.ui.messages[0].text.find("eingehängt unter:\r" + mount + "\r"), std::string::npos)
        << r.ui.messages[0].text;
    EXPECT_EQ(r.ui.messages[0].style, ui::kOkOnly + ui::kCritical);
    EXPECT_TRUE(r.disk.WriteLog().empty());
    // The count covers the rig's set-up and the selection too, so a query made earlier than the
    // click would raise it to 2.
    EXPECT_EQ(r.asked, 1) << "asked at the click";
  }
}

TEST(InUse, TheOtherEntriesChangeBesideIt) {
  Rig r;
  // Activation of slot 2 takes the flag from the mounted slot 1.
  r.SelectSlot(2);
  DispatchButton(r.app, 2);
  // The view refers to the fake disk's own bytes, so the checks further down see the later
  // operations without building it again.
  bootmgr::ConstSectorView table(r.disk.Sector(0));
  EXPECT_EQ(table.Status(0), 0);
  EXPECT_EQ(table.Status(1), bootmgr::kPartActive);
  // Ab: slot 2 into the empty slot 3.
  r.SelectSlot(2);
  DispatchButton(r.app, 10);
  EXPECT_EQ(table.Type(2), 0x07);
  EXPECT_EQ(table.Type(1), 0x00);
  // Löschen: asked, then done.
  r.SelectSlot(3);
  r.ui.answers = {ui::kResultYes};
  DispatchButton(r.app, 1);
  EXPECT_EQ(table.Type(2), 0x00);
  // Messages are not cleared between the steps. A count of 1 therefore also shows that activating
  // and moving raised no box, and that the only one was the question before deleting.
  EXPECT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(table.Type(0), 0x0C);
  EXPECT_EQ(table.StartLba(0), 1008u);
}

TEST(InUse, WhatTheKernelRefusedIsSaidAfterTheOperation) {
  KernelUpdate update;
  EXPECT_EQ(KernelRefusalText(update), "");
  // The two steps are those of a move from slot 2 to slot 3: the same sectors are removed under
  // one number and added under the other.
  update.refused = {{{PartitionStep::Kind::Remove, {2, 30000, 20000}}, EBUSY},
                    {{PartitionStep::Kind::Add, {3, 30000, 20000}}, EINVAL}};
  const std::string text = KernelRefusalText(update);
  // substr counts bytes: the opening has 97 characters, but its "ü" takes two bytes, which makes
  // 98.
  EXPECT_EQ(text.substr(0, 98),
            "Die neue Partitionstabelle steht auf der Platte, aber das\rSystem hat sie nicht "
            "ganz übernommen:\r\r");
  EXPECT_NE(text.find("\rPartition 2 nicht entfernt (sie ist in Gebrauch)\r"), std::string::npos);
  // The check stops at the parenthesis, so the wording for EINVAL is left open, while EBUSY has a
  // fixed text of its own.
  EXPECT_NE(text.find("\rPartition 3 nicht hinzugefügt ("), std::string::npos);
  EXPECT_NE(text.find("\r\rDas System sieht die neue Einteilung nach einem\rNeustart."),
            std::string::npos);

  // Shown once the operation is done, once.
  Rig r;
  // A stub replaces the operation behind button 2, so the box can come only from what
  // DispatchButton does with KernelRefusal afterwards. It must also empty the text, or the next
  // operation would show it again.
  r.app.operations[2] = [](App& a) { a.KernelRefusal = "gesagt"; };
  r.ui.answers = {ui::kResultOk};
  DispatchButton(r.app, 2);
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(r.ui.messages[0].text, "gesagt");
  EXPECT_TRUE(r.app.KernelRefusal.empty());
}

TEST(InUse, TheKernelsFilesAreRead) {
  // The lines carry one optional field ("shared:1"), none, and one ("master:2") before the lone
  // "-". The source therefore has no fixed column and must be counted from that dash. "\040" is
  // the octal escape for a space, and the last line must be dropped without losing the others.
  const std::string mountinfo =
      "22 1 259:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "30 22 0:45 / /srv/data\\040lake rw - btrfs /dev/sda5 rw,space_cache\n"
      "31 22 0:5 / /dev rw master:2 - devtmpfs udev rw\n"
      "garbage\n";
  const std::vector<MountLine> mounts = ParseMountInfo(mountinfo);
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].major, 259u);
  EXPECT_EQ(mounts[0].minor, 1u);
  EXPECT_EQ(mounts[0].mountPoint, "/");
  EXPECT_EQ(mounts[0].source, "/dev/sda1");
  EXPECT_EQ(mounts[1].mountPoint, "/srv/data lake");
  EXPECT_EQ(mounts[1].source, "/dev/sda5");
  EXPECT_EQ(mounts[2].source, "udev");
  // The header line is skipped and only the first column is kept, with its escapes decoded. Swap
  // files are returned as well as swap partitions.
  EXPECT_EQ(ParseSwaps("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                       "/dev/sda2                               partition\t1048572\t\t0\t\t-2\n"
                       "/swap\\040file                           file\t\t1024\t\t0\t\t-3\n"),
            (std::vector<std::string>{"/dev/sda2", "/swap file"}));
}

}  // namespace
}  // namespace varno
