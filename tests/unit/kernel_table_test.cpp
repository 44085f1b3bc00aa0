// Telling the kernel about a new table: the plan of BLKPG steps, and the
// whole road on a loop device over an image of the test (skipped where loop
// devices cannot be set up).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "bootmgr/sector_view.h"
#include "platform/disk_open.h"
#include "platform/kernel_table.h"
#include "unit/disk_test_files.h"
#include "unit/loop_device.h"

namespace varno {
namespace {

using Kind = PartitionStep::Kind;
using Sector = std::array<std::uint8_t, 512>;

// Builds a sector 1 that is zero but for the given entries and the boot signature. An entry is
// slot, type, start and count; slots count from 1, as the kernel numbers partitions, while
// SectorView counts from 0, hence the subtraction.
Sector Table(std::initializer_list<std::array<std::uint32_t, 4>> entries) {
  Sector s{};
  bootmgr::SectorView v(s.data());
  for (const auto& [slot, type, start, count] : entries) {
    v.SetType(static_cast<int>(slot) - 1, static_cast<std::uint8_t>(type));
    v.SetStartLba(static_cast<int>(slot) - 1, start);
    v.SetSectorCount(static_cast<int>(slot) - 1, count);
  }
  v.SetBootSignature();
  return s;
}

TEST(KernelTable, PlanOfSteps) {
  struct Case {
    const char* what;
    std::vector<KernelPartition> kernel;
    Sector table;
    std::vector<PartitionStep> steps;
  };
  // The expected order is part of the contract: removals first, from the highest number down, then
  // resizes, then additions. So logical drives 6 and 5 leave before their extended partition 2,
  // and old ranges are freed before new ones are added. A changed start cannot be a resize: it
  // becomes a Remove with the old values and an Add with the new ones.
  const Case cases[] = {
      {"nothing to do", {{1, 2048, 1000}}, Table({{1, 0x83, 2048, 1000}}), {}},
      {"new disk", {}, Table({{1, 0x83, 2048, 1000}, {3, 0x07, 4096, 50}}),
       {{Kind::Add, {1, 2048, 1000}}, {Kind::Add, {3, 4096, 50}}}},
      {"resized and deleted", {{1, 2048, 1000}, {2, 5000, 10}}, Table({{1, 0x83, 2048, 2000}}),
       {{Kind::Remove, {2, 5000, 10}}, {Kind::Resize, {1, 2048, 2000}}}},
      {"moved", {{1, 2048, 1000}, {3, 9000, 10}}, Table({{1, 0x83, 4096, 1000}, {3, 0x83, 9000, 20}}),
       {{Kind::Remove, {1, 2048, 1000}}, {Kind::Resize, {3, 9000, 20}},
        {Kind::Add, {1, 4096, 1000}}}},
      {"a type change alone is nothing to the kernel", {{2, 63, 100}},
       Table({{2, 0x17, 63, 100}}), {}},
      {"an extended entry is a stub of two sectors", {}, Table({{4, 0x0F, 8192, 100000}}),
       {{Kind::Add, {4, 8192, 2}}}},
      {"its logical drives go with it", {{2, 8192, 2}, {5, 8254, 500}, {6, 9000, 500}},
       Table({{2, 0x05, 16384, 100000}}),
       {{Kind::Remove, {6, 9000, 500}}, {Kind::Remove, {5, 8254, 500}},
        {Kind::Remove, {2, 8192, 2}}, {Kind::Add, {2, 16384, 2}}}},
      {"a hidden extended entry is an ordinary partition to the kernel",
       {{2, 8192, 2}, {5, 8254, 500}}, Table({{2, 0x15, 8192, 100000}}),
       {{Kind::Remove, {5, 8254, 500}}, {Kind::Remove, {2, 8192, 2}},
        {Kind::Add, {2, 8192, 100000}}}},
      {"an unchanged extended keeps them", {{2, 8192, 2}, {5, 8254, 500}},
       Table({{2, 0x05, 8192, 100000}, {1, 0x83, 63, 8000}}), {{Kind::Add, {1, 63, 8000}}}},
      {"an empty entry with a start is empty", {{1, 63, 10}}, Table({{1, 0x00, 63, 10}}),
       {{Kind::Remove, {1, 63, 10}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlanPartitionSteps(c.kernel, c.table.data()), c.steps) << c.what;
  }
}

TEST(KernelTable, LoopDeviceFollowsEveryTableWrite) {
  // 64 MiB are 131072 sectors, so the highest end used below, 50000 + 1000, lies inside the
  // device.
  test::LoopDisk loop(64ull << 20);
  if (!loop.ok()) GTEST_SKIP() << "no loop device available";
  OpenedDisk opened = loop.Open();
  ASSERT_TRUE(opened.ok()) << opened.error;
  FileDiskBackend& disk = *opened.disk;
  std::vector<KernelUpdate> updates;
  // Collects the outcome of each table write. The callback holds updates and disk by reference, so
  // it must not fire once either is gone.
  disk.onTableWritten = [&](const std::uint8_t* sector1) {
    updates.push_back(TellKernelAboutTable(disk.fd(), disk.path(), sector1));
  };
  auto write = [&disk](const Sector& s) { return disk.Write(kHardDisk, 0, 0, 1, 1, s.data()); };

  ASSERT_EQ(write(Table({{1, 0x83, 2048, 20480}, {2, 0x07, 40960, 8192}})), 0);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_TRUE(updates[0].taken);
  EXPECT_TRUE(updates[0].problems.empty());
  EXPECT_EQ(KernelPartitions(disk.fd()),
            (std::vector<KernelPartition>{{1, 2048, 20480}, {2, 40960, 8192}}));

  // The same table again: nothing to tell.
  ASSERT_EQ(write(Table({{1, 0x83, 2048, 20480}, {2, 0x07, 40960, 8192}})), 0);
  // The count stays at 1 because the callback did not run: a write that leaves the table as it was
  // does not reach TellKernelAboutTable.
  EXPECT_EQ(updates.size(), 1u);

  // Partition 1 in use: it stays as it is, the rest follows, and it is said.
  const std::string node = loop.dir.File("part1");
  ASSERT_TRUE(loop.loop().MakePartitionNode(1, node));
  // A partition device is never drive 80h.
  DiskRequest request;
  request.path = node;
  request.readOnly = true;
  const OpenedDisk partition = OpenDisk(request);
  EXPECT_FALSE(partition.ok());
  EXPECT_NE(partition.error.find("is a partition"), std::string::npos) << partition.error;

  // An open descriptor on the partition node keeps the partition in use, so the kernel answers its
  // removal with EBUSY.
  const int held = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // Moves partition 1 from 2048 to 4096, drops 2 and adds 3. The move starts with a removal, which
  // is refused, so partition 1 keeps its old place and size while the steps for 2 and 3 are still
  // carried out.
  ASSERT_EQ(write(Table({{1, 0x83, 4096, 30000}, {3, 0x0C, 50000, 1000}})), 0);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_FALSE(updates[1].taken);
  ASSERT_FALSE(updates[1].problems.empty());
  EXPECT_NE(updates[1].problems[0].find("partition 1"), std::string::npos)
      << updates[1].problems[0];
  EXPECT_NE(updates[1].problems[0].find("in use"), std::string::npos);
  ASSERT_FALSE(updates[1].refused.empty());
  EXPECT_EQ(updates[1].refused[0].step, (PartitionStep{Kind::Remove, {1, 2048, 20480}}));
  EXPECT_EQ(updates[1].refused[0].error, EBUSY);
  EXPECT_EQ(KernelPartitions(disk.fd()),
            (std::vector<KernelPartition>{{1, 2048, 20480}, {3, 50000, 1000}}));

  // A new size at the same start is taken while it is in use.
  ASSERT_EQ(write(Table({{1, 0x83, 2048, 30000}, {3, 0x0C, 50000, 1000}})), 0);
  ::close(held);
  // The start stayed at 2048 and the count went from 20480 to 30000, which is a Resize; there was
  // no Remove for the open descriptor to block.
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_TRUE(updates[2].taken) << (updates[2].problems.empty() ? "" : updates[2].problems[0]);
  EXPECT_EQ(KernelPartitions(disk.fd()),
            (std::vector<KernelPartition>{{1, 2048, 30000}, {3, 50000, 1000}}));

  // Free again: the next write brings the kernel up to date.
  ASSERT_EQ(write(Table({{1, 0x83, 4096, 30000}})), 0);
  ASSERT_EQ(updates.size(), 4u);
  EXPECT_TRUE(updates[3].taken);
  EXPECT_EQ(KernelPartitions(disk.fd()), (std::vector<KernelPartition>{{1, 4096, 30000}}));
  // The clean-up write is not to be recorded, so the callback goes first. The kernel then has to
  // be told directly, with the same empty table.
  disk.onTableWritten = nullptr;
  // Leave the loop device without partitions.
  ASSERT_EQ(write(Sector{}), 0);
  TellKernelAboutTable(disk.fd(), disk.path(), Sector{}.data());
}

}  // namespace
}  // namespace varno
