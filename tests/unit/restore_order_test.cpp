// The restore from the floppy copy under faults: the order of its writes
// keeps the disk bootable, every sector is read back before the next one,
// a failure leaves the floppy copy usable, and no sector that belongs to a
// partition of the current table is written.
#include <gtest/gtest.h>

#include <set>

#include "bootmgr/sector_view.h"
#include "trackops/backup.h"
#include "trackops/installer.h"
#include "dialogs/version.h"
#include "install_rig.h"

namespace varno {
namespace {

using test::Bytes;
using test::EndCode;
using test::FakeDisk;
using test::InstallRig;

constexpr int kTrack = 63;

const std::string kFloppyIntact =
    "Die Sicherheitskopie auf der Diskette ist unverändert; mit ihr\rkann die "
    "Wiederherstellung wiederholt werden.";

// A copy of a track unlike the disk's everywhere, whose sector 1 is a
// foreign MBR with a signature.
Bytes ForeignCopy(const Bytes& sector1) {
  Bytes t(static_cast<std::size_t>(kTrack) * 512);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i * 13 + 5);
  std::copy(sector1.begin(), sector1.end(), t.begin());
  return t;
}

Bytes CopySector(const Bytes& copy, int d) {
  return Bytes(copy.begin() + (d - 1) * 512, copy.begin() + d * 512);
}

// A plain disk (nothing behind the MBR in sectors 2-17) with the boot
// manager installed through the program, the floppy copy made on the way
// and then replaced by a recognisable one; counters and messages cleared.
struct Installed {
  explicit Installed() : r(kTrack, 16, 200) {
    r.ClearLoaderArea();
    r.DirectoryFloppy();
    r.Prepare();
    r.ui.answers = {ui::kResultOk, ui::kResultOk};
    InstallFromMainWindow(r.app);
    EXPECT_TRUE(ZuriInstalled(r.service, r.ui, r.machine, kAnyVersion));
    copy = ForeignCopy(r.originalSector1);
    r.PutBackup(copy);
    installed = r.Track(kTrack);
    r.ui.messages.clear();
    r.ui.updates.clear();
    r.disk.log.clear();
  }
  Bytes InstalledSector(int d) const { return CopySector(installed, d); }

  InstallRig r;
  Bytes copy, installed;
};

std::uint64_t Lba(int d) { return static_cast<std::uint64_t>(d - 1); }

TEST(RestoreOrder, SectorTwoAndTheTailFirstThenSectorOneThenThreeToSeventeen) {
  Installed s;
  EXPECT_EQ(RestoreBootTrack(s.r.app.services, s.r.app.model), TrackRestore::Done);
  std::vector<std::pair<std::uint64_t, int>> expected = {{Lba(2), 1}};
  for (int d = 18; d <= kTrack; ++d) expected.push_back({Lba(d), 1});
  expected.push_back({Lba(1), 1});
  for (int d = 3; d <= 17; ++d) expected.push_back({Lba(d), 1});
  EXPECT_EQ(s.r.disk.WriteLog(), expected);

  // Every write is read back before the next transfer writes anything.
  const auto& log = s.r.disk.log;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (!log[i].write) continue;
    ASSERT_LT(i + 1, log.size());
    EXPECT_FALSE(log[i + 1].write) << "transfer " << i;
    EXPECT_EQ(log[i + 1].sector, log[i].sector) << "transfer " << i;
  }
  for (int d = 2; d <= kTrack; ++d) EXPECT_EQ(s.r.Sector(d), CopySector(s.copy, d)) << d;
  EXPECT_FALSE(ZuriInstalled(s.r.service, s.r.ui, s.r.machine, kAnyVersion));
}

// A write that fails for good at sector k: before sector 1 is reached the
// boot manager is whole (sector 1 and its images in 3-17); after it the
// original MBR is back with everything outside 3-17. Either way the
// program ends with a message that the floppy copy is intact, and it is.
TEST(RestoreOrder, AFailingWriteLeavesABootableDiskAndSaysTheCopyIsIntact) {
  for (int k : {2, 18, kTrack, 1, 3, 11, 17}) {
    SCOPED_TRACE(k);
    Installed s;
    s.r.disk.onTransfer = [k](const FakeDisk::Transfer& t) {
      return t.write && t.sector == k ? kStatusControllerFailure : 0;
    };
    s.r.ui.answers = {ui::kResultOk};
    EXPECT_EQ(EndCode([&] { RestoreBootTrack(s.r.app.services, s.r.app.model); }), 1);
    s.r.disk.onTransfer = nullptr;
    ASSERT_FALSE(s.r.ui.messages.empty());
    const std::string& text = s.r.ui.messages.back().text;
    EXPECT_EQ(text, "Auf die Festplatte konnte nicht geschrieben werden.\r\r" + kFloppyIntact +
                        "\r\rDas Programm wird daher abgebrochen.");
    EXPECT_EQ(s.r.Backup(), s.copy);

    const bool sectorOneWritten = k >= 3 && k <= 17;
    EXPECT_EQ(ZuriInstalled(s.r.service, s.r.ui, s.r.machine, kAnyVersion), !sectorOneWritten);
    if (!sectorOneWritten) {
      EXPECT_EQ(s.r.Sector(1), s.InstalledSector(1));
      for (int d = 3; d <= 17; ++d) EXPECT_EQ(s.r.Sector(d), s.InstalledSector(d)) << d;
    } else {
      const Bytes s1 = s.r.Sector(1);
      EXPECT_TRUE(std::equal(s1.begin(), s1.begin() + 446, s.copy.begin()));
      EXPECT_EQ(s.r.Sector(2), CopySector(s.copy, 2));
      for (int d = 18; d <= kTrack; ++d) EXPECT_EQ(s.r.Sector(d), CopySector(s.copy, d)) << d;
      for (int d = k; d <= 17; ++d) EXPECT_EQ(s.r.Sector(d), s.InstalledSector(d)) << d;
    }
  }
}

TEST(RestoreOrder, ASectorThatReadsBackWrongStopsBeforeTheNextOne) {
  for (int k : {2, 1}) {
    SCOPED_TRACE(k);
    Installed s;
    s.r.corrupting.corruptLba = static_cast<std::int64_t>(Lba(k));
    s.r.ui.answers = {ui::kResultOk};
    EXPECT_EQ(EndCode([&] { RestoreBootTrack(s.r.app.services, s.r.app.model); }), 1);
    ASSERT_FALSE(s.r.ui.messages.empty());
    EXPECT_NE(s.r.ui.messages.back().text.find(kFloppyIntact), std::string::npos);
    const auto writes = s.r.disk.WriteLog();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), (std::pair<std::uint64_t, int>{Lba(k), 1})) << "nothing after it";
    for (int d = 3; d <= 17; ++d) EXPECT_EQ(s.r.Sector(d), s.InstalledSector(d)) << d;
  }
}

// A partition of the current table that starts inside the track keeps its
// sectors: the restore skips every sector that lies inside one.
TEST(RestoreOrder, SectorsInsideAPartitionAreNotWritten) {
  struct Case {
    std::uint8_t type;
    std::uint32_t start, count;
    int firstSkipped, lastSkipped;  // CHS sectors; 0 = none
  };
  const Case cases[] = {
      {0x06, 17, 100000, 18, kTrack},  // FAT right behind the boot manager
      {0x0C, 40, 100000, 41, kTrack},
      {0x83, 20, 5, 21, 25},            // a short one in the middle of the tail
      {0x07, 10, 3, 11, 13},            // laid over the main image since
      {0x00, 20, 5, 0, 0},              // an unused entry covers nothing
      {0x06, 2048, 100000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "+" << c.count << " type " << int{c.type});
    Installed s;
    bootmgr::SectorView(s.r.disk.Sector(0)).SetType(2, c.type);
    bootmgr::SectorView(s.r.disk.Sector(0)).SetStartLba(2, c.start);
    bootmgr::SectorView(s.r.disk.Sector(0)).SetSectorCount(2, c.count);
    // What the partition holds now, e.g. its boot sector and FAT.
    for (int d = 2; d <= kTrack; ++d) s.r.disk.Sector(Lba(d))[0] = static_cast<std::uint8_t>(0xF0 + d);
    RefreshDiskView(s.r.app);  // the table the window shows
    const Bytes before = s.r.Track(kTrack);
    EXPECT_EQ(RestoreBootTrack(s.r.app.services, s.r.app.model), TrackRestore::Done);
    std::set<std::uint64_t> written;
    for (const auto& [lba, count] : s.r.disk.WriteLog()) written.insert(lba);
    for (int d = 2; d <= kTrack; ++d) {
      const bool skipped = c.firstSkipped && d >= c.firstSkipped && d <= c.lastSkipped;
      EXPECT_EQ(written.count(Lba(d)), skipped ? 0u : 1u) << d;
      EXPECT_EQ(s.r.Sector(d), skipped ? CopySector(before, d) : CopySector(s.copy, d)) << d;
    }
    EXPECT_TRUE(written.count(Lba(1))) << "sector 1 is always written";
  }
}

}  // namespace
}  // namespace varno
