// The logical drives of an extended entry: a chain that sfdisk wrote reads
// back as sfdisk lists it, and damaged chains stop with a reason instead of
// looping or leaving the extended area.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <regex>

#include "bootmgr/sector_view.h"
#include "disk/logical_drives.h"
#include "platform/disk_open.h"
#include "platform/processes.h"
#include "disk_test_files.h"

namespace varno {
namespace {

using test::ScratchDir;

// sfdisk writes the chain and also reads it back, so the expected drives come from a second reader
// and not from numbers typed into the test. The starts in its dump are absolute, as those of
// ReadLogicalChain must be.
TEST(LogicalChain, ReadsWhatSfdiskWroteInBothBiosModes) {
  ScratchDir dir;
  const std::string image = dir.File("ext.img");
  ASSERT_TRUE(test::MakeSparseFile(image, 64ull << 20));
  std::string out, err;
  ASSERT_EQ(RunProcess({"sh", "-c",
                        "printf 'label: dos\\nstart=2048, size=20480, type=83\\n"
                        "start=22528, size=81920, type=f\\nstart=24576, size=8192, type=83\\n"
                        "start=34816, size=16384, type=7, bootable\\n' | sfdisk -q " + image},
                       &out, &err),
            0)
      << err;
  // sfdisk's own reading of the logical drives (partitions 5 and up).
  ASSERT_EQ(RunProcess({"sfdisk", "--dump", image}, &out, &err), 0) << err;
  std::map<int, LogicalDrive> expected;
  // The digits right before " : start=" end the device name and are the partition number. The type
  // is hexadecimal without a prefix, so it is converted with base 16 below. The last group matches
  // for a bootable partition alone.
  const std::regex line(R"((\d+) : start=\s*(\d+), size=\s*(\d+), type=([0-9a-f]+)(, bootable)?)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    const int n = std::stoi((*it)[1]);
    // Numbers 1 to 4 belong to the table itself: here 1 is the primary partition and 2 the
    // extended one, and neither is a drive of the chain.
    if (n >= 5)
      expected[n] = {std::stoull((*it)[2]), std::stoull((*it)[3]),
                     static_cast<std::uint8_t>(std::stoi((*it)[4], nullptr, 16)),
                     (*it)[5].matched};
  }
  ASSERT_EQ(expected.size(), 2u) << out;

  // The same image must give the same drives with the BIOS extensions and without them.
  for (const BiosMode bios : {BiosMode::Modern, BiosMode::NoExtensions}) {
    DiskRequest request;
    request.path = image;
    request.readOnly = true;
    request.bios = bios;
    OpenedDisk opened = OpenDisk(request);
    ASSERT_TRUE(opened.ok()) << opened.error;
    DiskService disk(*opened.disk);
    // Start and size of the extended entry, as the script given to sfdisk sets them.
    const LogicalChain chain = ReadLogicalChain(disk, 22528, 81920);
    EXPECT_EQ(chain.problem, "");
    ASSERT_EQ(chain.drives.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const LogicalDrive& want = expected[5 + i];
      const LogicalDrive& got = chain.drives[i];
      EXPECT_EQ(got.start, want.start) << i;
      EXPECT_EQ(got.sectors, want.sectors) << i;
      EXPECT_EQ(got.type, want.type) << i;
      EXPECT_EQ(got.active, want.active) << i;
    }
  }
}

// A chain kept in memory: EBR sectors by LBA.
struct Chain {
  // Keyed by absolute LBA. References into a std::map stay valid while more sectors are added, so
  // a sector returned by Ebr can still be changed later.
  std::map<std::uint64_t, std::array<std::uint8_t, 512>> sectors;
  // Writes one EBR and returns it for further changes. The first slot is the drive, counted from
  // this EBR; the second is the link, counted from the start of the extended entry. A zero
  // driveSectors or next leaves its slot empty, so a link with offset 0 has to be set by hand.
  std::array<std::uint8_t, 512>& Ebr(std::uint64_t lba, std::uint32_t driveOffset,
                                     std::uint32_t driveSectors, std::uint32_t next,
                                     bool signature = true) {
    auto& s = sectors[lba];
    s.fill(0);
    bootmgr::SectorView v(s.data());
    if (driveSectors) {
      v.SetType(0, 0x83);
      v.SetStartLba(0, driveOffset);
      v.SetSectorCount(0, driveSectors);
    }
    if (next) {
      v.SetType(1, 0x05);
      v.SetStartLba(1, next);
      v.SetSectorCount(1, 100);
    }
    if (signature) v.SetBootSignature();
    return s;
  }
  // The reader points back at this Chain, which must outlive it. An LBA without a stored sector
  // counts as a failed read.
  SectorReader Reader() {
    return [this](std::uint64_t lba, std::uint8_t* out) {
      const auto it = sectors.find(lba);
      if (it == sectors.end()) return false;
      std::copy(it->second.begin(), it->second.end(), out);
      return true;
    };
  }
};

TEST(LogicalChain, DamagedChainsStopWithAReason) {
  const std::uint64_t ext = 1000, size = 10000;
  struct Case {
    const char* what;
    void (*build)(Chain&);
    std::size_t drives;
    const char* problem;  // a word the reason holds, "" for none
  };
  // The extended entry covers sectors 1000 to 10999. A link of 20000 leads to 21000, outside it; a
  // link of 300 leads to 1300, which is inside but has no stored sector. Drives found before the
  // damage are kept, which is why the expected counts are not zero.
  const Case cases[] = {
      {"two drives, then the end", [](Chain& c) { c.Ebr(1000, 1, 99, 200); c.Ebr(1200, 1, 99, 0); },
       2, ""},
      {"an empty first EBR that links on", [](Chain& c) { c.Ebr(1000, 0, 0, 200); c.Ebr(1200, 1, 9, 0); },
       1, ""},
      {"a link back to the first EBR",
       [](Chain& c) {
         c.Ebr(1000, 1, 99, 200);
         bootmgr::SectorView v(c.Ebr(1200, 1, 99, 0).data());
         v.SetType(1, 0x05);  // offset 0: the extended entry's own start
         v.SetSectorCount(1, 100);
       },
       2, "returns to the EBR at 1000"},
      {"a loop between two EBRs", [](Chain& c) { c.Ebr(1000, 1, 99, 200); c.Ebr(1200, 1, 99, 400); c.Ebr(1400, 1, 9, 200); },
       3, "returns"},
      {"a link past the extended entry", [](Chain& c) { c.Ebr(1000, 1, 99, 20000); }, 1, "outside"},
      {"an EBR without 55h AAh", [](Chain& c) { c.Ebr(1000, 1, 99, 200); c.Ebr(1200, 1, 99, 0, false); },
       1, "55h AAh"},
      {"an EBR that cannot be read", [](Chain& c) { c.Ebr(1000, 1, 99, 300); }, 1, "cannot be read"},
  };
  for (const Case& t : cases) {
    Chain c;
    t.build(c);
    const LogicalChain chain = ReadLogicalChain(c.Reader(), ext, size);
    EXPECT_EQ(chain.drives.size(), t.drives) << t.what;
    if (*t.problem == 0) EXPECT_EQ(chain.problem, "") << t.what;
    else EXPECT_NE(chain.problem.find(t.problem), std::string::npos) << t.what << ": " << chain.problem;
  }
  // Drive starts are counted from their own EBR.
  Chain c;
  c.Ebr(1000, 63, 99, 200);
  c.Ebr(1200, 63, 99, 0);
  const LogicalChain chain = ReadLogicalChain(c.Reader(), ext, size);
  ASSERT_EQ(chain.drives.size(), 2u);
  EXPECT_EQ(chain.drives[0].start, 1063u);
  EXPECT_EQ(chain.drives[1].start, 1263u);
}

TEST(LogicalChain, EveryLinkIsFollowedOnceAndTheWalkIsBounded) {
  // A chain longer than the bound, each EBR one step further on.
  Chain c;
  // Each link leads to an EBR not visited before, so the check for returning links does not help
  // and the bound alone must stop the walk. There are six more EBRs than the bound, so the missing
  // sector behind the last link is not reached either.
  for (int i = 0; i <= kMaxLogicalDrives + 5; ++i)
    c.Ebr(1000 + 10 * i, 1, 5, 10 * (i + 1));
  const LogicalChain chain = ReadLogicalChain(c.Reader(), 1000, 100000);
  EXPECT_EQ(chain.drives.size(), static_cast<std::size_t>(kMaxLogicalDrives));
  EXPECT_NE(chain.problem.find("links"), std::string::npos) << chain.problem;
}

}  // namespace
}  // namespace varno
