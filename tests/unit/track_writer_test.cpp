// The one writer of the boot track as the operations use it: what each
// reads and writes, in which order, with the flushes held or not, where
// sector 1 is compared, and what a change by another program in the middle
// of the writes leaves behind.
#include "dialogs/track_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/markup.h"
#include "dialogs/version.h"
#include "install_rig.h"

namespace varno::test {
namespace {

constexpr int kTrack = 17;
using Journal = std::vector<std::string>;

// The transfers of the log, one word each: r or w, the CHS sector of
// cylinder 0, head 0, "+count" for more than one, "h" while the flushes
// were held; "flush" where the caller flushed (after flushCallsBefore
// calls at the start of the log).
Journal JournalOf(const FakeDisk& disk, int flushCallsBefore) {
  Journal out;
  int flushed = flushCallsBefore;
  auto flushesUpTo = [&](int calls) {
    for (; flushed < calls; ++flushed) out.push_back("flush");
  };
  for (const FakeDisk::Transfer& t : disk.log) {
    flushesUpTo(t.flushCallsBefore);
    std::string word = (t.write ? "w" : "r") + std::to_string(t.sector);
    if (t.count > 1) word += "+" + std::to_string(t.count);
    if (t.held) word += "h";
    out.push_back(word);
  }
  flushesUpTo(disk.flushCalls);
  return out;
}

Journal operator+(Journal a, const Journal& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each of the sectors from..to written and read back, or only read.
Journal EachWrittenAndReadBack(int from, int to) {
  Journal out;
  for (int d = from; d <= to; ++d)
    out = out + Journal{"w" + std::to_string(d), "r" + std::to_string(d)};
  return out;
}
Journal EachRead(int from, int to) {
  Journal out;
  for (int d = from; d <= to; ++d) out.push_back("r" + std::to_string(d));
  return out;
}

// The window read anew: sector 1, then the first track in one transfer.
const Journal kPicture = {"r1", "r1+17"};

// A plain disk (nothing behind the MBR) shown in the window, with the boot
// manager installed through the program when asked (the floppy copy made
// on the way); the log and the messages cleared.
std::unique_ptr<InstallRig> Disk(bool installed) {
  auto r = std::make_unique<InstallRig>(kTrack, 4, 300);
  r->ClearLoaderArea();
  r->DirectoryFloppy();
  r->Prepare();
  if (installed) {
    r->ui.answers = {ui::kResultOk, ui::kResultOk};
    InstallFromMainWindow(r->app);
    EXPECT_TRUE(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion));
  }
  r->disk.log.clear();
  r->ui.messages.clear();
  return r;
}

// The first track is read only with the picture. The installation writes
// sectors 2-17 with the flushes held, flushes once, reads them back and
// compares sector 1 again before it writes it; the floppy restore writes
// and reads back sector by sector, sector 1 after one more comparison and
// before the boot manager's own sectors 3-17.
TEST(TrackWriter, WhatEachOperationReadsAndWrites) {
  const Journal installed = {"w2h", "w3+8h", "w11+7h", "flush", "r2", "r3+8", "r11+7",
                             "r1", "w1"};
  struct Case {
    const char* name;
    bool installed;
    std::deque<int> answers;
    std::function<void(InstallRig&)> run;
    Journal journal;
  };
  const Case cases[] = {
      {"/FASTINST", false, {},
       [](InstallRig& r) {
         r.app.CommandLine = "/FASTINST";
         EXPECT_EQ(EndCode([&] { ParseStartParameter(r.app); }), 0);
       },
       Journal{"r1"} + installed + kPicture},
      // Compared at the click, the floppy copy read sector by sector, then
      // compared before the first write.
      {"install with the backup", false, {ui::kResultOk, ui::kResultOk},
       [](InstallRig& r) { InstallFromMainWindow(r.app); },
       Journal{"r1"} + EachRead(1, kTrack) + Journal{"r1"} + installed + kPicture},
      {"restore from the floppy", true, {ui::kResultYes, ui::kResultOk, ui::kResultOk},
       [](InstallRig& r) { RemoveFromMainWindow(r.app); },
       Journal{"r1"} + EachWrittenAndReadBack(2, 2) + Journal{"r1"} +
           EachWrittenAndReadBack(1, 1) + EachWrittenAndReadBack(3, kTrack) + kPicture},
      {"restore from the MBR copy", true, {ui::kResultNo, ui::kResultOk, ui::kResultOk},
       [](InstallRig& r) { RemoveFromMainWindow(r.app); }, Journal{"r1", "w1"} + kPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Disk(c.installed);
    const int flushCalls = r->disk.flushCalls;
    r->ui.answers = c.answers;
    c.run(*r);
    EXPECT_EQ(JournalOf(r->disk, flushCalls), c.journal);
    EXPECT_EQ(ZuriInstalled(r->service, r->ui, r->machine, kAnyVersion), !c.installed);
  }
}

// Another program writes sector 1 while the track is being written: the
// comparison before sector 1 sees it, sector 1 stays the other program's,
// nothing more is written, the box says so and the window shows the disk
// as it is now.
TEST(TrackWriter, AChangeBeforeSectorOneStopsTheWrites) {
  struct Case {
    const char* name;
    bool installed;
    std::deque<int> answers;
    int racingWrite;  // the CHS sector whose write the other program's write accompanies
    std::vector<std::pair<std::uint64_t, int>> written;
    std::function<void(InstallRig&)> run;
  };
  const Case cases[] = {
      {"install", false, {ui::kResultOk, ui::kResultOk}, 3, {{1, 1}, {2, 8}, {10, 7}},
       [](InstallRig& r) { InstallFromMainWindow(r.app); }},
      {"restore from the floppy", true, {ui::kResultYes, ui::kResultOk, ui::kResultOk}, 2, {{1, 1}},
       [](InstallRig& r) { RemoveFromMainWindow(r.app); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Disk(c.installed);
    const Bytes track = r->Track(kTrack);
    Bytes theirs = r->Sector(1);
    PutEntry(theirs.data(), 4, 0, 0x83, 9000, 100);
    r->disk.onTransfer = [&](const FakeDisk::Transfer& t) {
      if (t.write && t.sector == c.racingWrite) r->disk.SetSector(0, theirs);
      return 0;
    };
    r->ui.answers = c.answers;
    c.run(*r);
    r->disk.onTransfer = nullptr;
    EXPECT_EQ(r->disk.WriteLog(), c.written);
    EXPECT_EQ(r->Sector(1), theirs);
    if (c.installed) {  // the boot manager's own sectors, which its sector 1 still loads
      const Bytes now = r->Track(kTrack);
      EXPECT_TRUE(std::equal(track.begin() + 2 * 512, track.end(), now.begin() + 2 * 512));
    }
    ASSERT_FALSE(r->ui.messages.empty());
    EXPECT_EQ(r->ui.messages.back().text, ExpandMarkup(kDiskChangedMessage)) << "and no other";
    EXPECT_TRUE(r->ui.answers.empty());
    EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), r->app.model.SectorOnDisk.begin()))
        << "the window shows the disk as it is";
  }
}

// Another program writes sector 1 at any moment of an operation on the
// track, up to its write of sector 1: nothing it wrote is lost. Before the
// last comparison the box says so and sector 1 stays the other program's;
// the only moment left is between that comparison (a read of sector 1) and
// the write right behind it, with no other transfer and no flush between.
TEST(TrackWriter, AnotherWriterAtAnyMomentBeforeSectorOneIsSeen) {
  struct Case {
    const char* name;
    bool installed;
    std::deque<int> answers;
    std::function<void(InstallRig&)> run;
  };
  const Case cases[] = {
      {"/FASTINST", false, {},
       [](InstallRig& r) {
         r.app.CommandLine = "/FASTINST";
         (void)EndCode([&] { ParseStartParameter(r.app); });
       }},
      {"install with the backup", false, {ui::kResultOk, ui::kResultOk},
       [](InstallRig& r) { InstallFromMainWindow(r.app); }},
      {"restore from the floppy", true, {ui::kResultYes, ui::kResultOk, ui::kResultOk},
       [](InstallRig& r) { RemoveFromMainWindow(r.app); }},
      {"restore from the MBR copy", true, {ui::kResultNo, ui::kResultOk, ui::kResultOk},
       [](InstallRig& r) { RemoveFromMainWindow(r.app); }},
  };
  int moments = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The transfers of an undisturbed run, up to its write of sector 1.
    std::size_t sector1Write = 0;
    {
      auto r = Disk(c.installed);
      r->ui.answers = c.answers;
      c.run(*r);
      const auto& log = r->disk.log;
      while (sector1Write < log.size() && !(log[sector1Write].write && log[sector1Write].lba == 0))
        ++sector1Write;
      ASSERT_LT(sector1Write, log.size());
      ASSERT_GE(sector1Write, 1u);
      EXPECT_FALSE(log[sector1Write - 1].write) << "compared right before";
      EXPECT_EQ(log[sector1Write - 1].lba, 0u);
      EXPECT_EQ(log[sector1Write - 1].flushCallsBefore, log[sector1Write].flushCallsBefore);
    }
    // The other program's write just before transfer k, for every k up to
    // the comparison.
    for (std::size_t k = 0; k < sector1Write; ++k, ++moments) {
      SCOPED_TRACE("before transfer " + std::to_string(k + 1));
      auto r = Disk(c.installed);
      Bytes theirs = r->Sector(1);
      PutEntry(theirs.data(), 4, 0, 0x83, 9000, 100);
      std::size_t transfer = 0;
      r->disk.onTransfer = [&](const FakeDisk::Transfer&) {
        if (transfer++ == k) r->disk.SetSector(0, theirs);
        return 0;
      };
      r->ui.answers = c.answers;
      r->ui.answers.push_back(ui::kResultOk);  // the box of the changed disk
      c.run(*r);
      r->disk.onTransfer = nullptr;
      EXPECT_EQ(r->Sector(1), theirs);
      ASSERT_FALSE(r->ui.messages.empty());
      EXPECT_EQ(r->ui.messages.back().text, ExpandMarkup(kDiskChangedMessage));
    }
  }
  std::printf("moments another writer came in: %d, none lost\n", moments);
}

// Bytes 1B8h-1BDh (the disk identifier and the two behind it) go out as
// the disk has them, whatever a plan puts there; every other byte of the
// plan's sector 1 is written.
TEST(TrackWriter, SectorOneKeepsTheDiskIdentifier) {
  auto r = Disk(false);
  const Bytes before = r->Sector(1);
  Sector1 planned{}, wanted{};
  std::copy(before.begin(), before.end(), planned.begin());
  wanted = planned;
  for (std::uint32_t i = bootmgr::kMbrKept - 2; i < bootmgr::kMbrKept + bootmgr::kMbrKeptLength; ++i)
    wanted[i] = static_cast<std::uint8_t>(~wanted[i]);
  ASSERT_TRUE(WriteSector1(r->app.services, planned.data(), wanted.data()));
  const Bytes after = r->Sector(1);
  for (std::uint32_t i = 0; i < bootmgr::kBootSectorSize; ++i) {
    const bool kept = i >= bootmgr::kMbrKept && i < bootmgr::kMbrKept + bootmgr::kMbrKeptLength;
    ASSERT_EQ(after[i], kept ? before[i] : wanted[i]) << "byte " << i;
  }
}

// The installation decides on the picture's first track: a picture whose
// track could not be read ends the program as a failing read would, before
// anything is asked or written.
TEST(TrackWriter, APictureWithoutItsTrackIsNotInstalledOn) {
  auto r = std::make_unique<InstallRig>(kTrack, 4, 300);
  r->ClearLoaderArea();
  r->DirectoryFloppy();
  r->disk.onTransfer = [](const FakeDisk::Transfer& t) {
    return !t.write && t.count == kTrack ? kStatusTimeout : 0;
  };
  r->Prepare();
  EXPECT_TRUE(r->app.model.FirstTrack.empty());
  r->ui.answers = {ui::kResultOk};
  EXPECT_EQ(EndCode([&] { InstallFromMainWindow(r->app); }), 1);
  ASSERT_EQ(r->ui.messages.size(), 1u);
  EXPECT_EQ(r->ui.messages[0].text,
            "Von der Festplatte konnte nicht gelesen werden.\r\rDas Programm wird daher "
            "abgebrochen.");
  EXPECT_EQ(r->disk.writes, 0);
  EXPECT_TRUE(r->FloppyNames().empty());
}

}  // namespace
}  // namespace varno::test
