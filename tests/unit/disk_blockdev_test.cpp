// The block-device path on a loop device over an image made in the test.
// Needs the right to set up loop devices (root); skipped otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "bootmgr/sector_view.h"
#include "platform/disk_service.h"
#include "platform/disk_open.h"
#include "unit/disk_test_files.h"
#include "unit/loop_device.h"

namespace varno {
namespace {

using test::LoopDisk;

TEST(BlockDevice, OpensWithGeometryFromItsSizeAndWritesThrough) {
  LoopDisk loop(4ull << 30);
  if (!loop.ok()) GTEST_SKIP() << "no loop device available";
  const std::string image = loop.image();
  OpenedDisk opened = loop.Open();
  ASSERT_TRUE(opened.ok()) << opened.error;
  EXPECT_EQ(opened.disk->kind(), DiskKind::BlockDevice);
  EXPECT_EQ(opened.disk->totalSectors(), (4ull << 30) / 512);
  // 4 GiB: 255 heads by the rule and by the kernel alike.
  EXPECT_EQ(opened.disk->geometry().Cylinders, 521);
  EXPECT_EQ(opened.disk->geometry().Heads, 255);

  const auto data = test::Pattern(512, 42);
  ASSERT_EQ(opened.disk->Write(kHardDisk, 3, 100, 9, 1, data.data()), 0);
  EXPECT_EQ(test::ReadAt(image, ((100ull * 255 + 3) * 63 + 8) * 512, 512), data);

  // While it is open, nobody else gets it.
  const OpenedDisk second = loop.Open();
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.error.find("in use"), std::string::npos) << second.error;
}

// The table hook of a device: called once for each write, by CHS or by
// LBA, that changes bytes 1BEh-1FDh of sector 1, with the new sector 1; a
// write elsewhere or of the same table does not call it.
TEST(BlockDevice, OnlyAChangedTableCallsTheHook) {
  LoopDisk loop(64ull << 20);
  if (!loop.ok()) GTEST_SKIP() << "no loop device available";
  OpenedDisk opened = loop.Open();
  ASSERT_TRUE(opened.ok()) << opened.error;
  FileDiskBackend& disk = *opened.disk;
  std::vector<std::vector<std::uint8_t>> told;
  disk.onTableWritten = [&](const std::uint8_t* s) { told.emplace_back(s, s + 512); };

  std::vector<std::uint8_t> table(2 * 512, 0);
  bootmgr::SectorView(table.data()).SetType(0, 0x83);
  bootmgr::SectorView(table.data()).SetBootSignature();
  std::vector<std::uint8_t> other = table;
  bootmgr::SectorView(other.data()).SetType(0, 0x07);
  std::vector<std::uint8_t> code = other;
  code[10] = 0x90;  // the loader area alone
  struct Step {
    const char* what;
    bool extended;
    std::uint64_t lba;
    int count;
    const std::vector<std::uint8_t>* data;
    bool tells;
  };
  const Step steps[] = {
      {"a new table by CHS", false, 0, 1, &table, true},
      {"the same table by LBA", true, 0, 1, &table, false},
      {"sector 2 by LBA", true, 1, 1, &other, false},
      {"a sector far out by LBA", true, 100000, 2, &other, false},
      {"sector 2 by CHS", false, 1, 1, &other, false},
      {"another table by LBA, with sector 2", true, 0, 2, &other, true},
      {"the loader area only, by LBA", true, 0, 1, &code, false},
      {"the first table again by LBA", true, 0, 1, &table, true},
  };
  std::size_t calls = 0;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    const DiskGeometry& g = disk.geometry();
    const int sector = static_cast<int>(st.lba % g.SectorsPerTrack) + 1;
    const int head = static_cast<int>(st.lba / g.SectorsPerTrack % g.Heads);
    const int cylinder = static_cast<int>(st.lba / g.SectorsPerTrack / g.Heads);
    ASSERT_EQ(st.extended ? disk.ExtendedWrite(kHardDisk, st.lba, st.count, st.data->data())
                          : disk.Write(kHardDisk, head, cylinder, sector, st.count,
                                       st.data->data()),
              0);
    if (st.tells) ++calls;
    ASSERT_EQ(told.size(), calls);
    if (st.tells) {
      EXPECT_TRUE(std::equal(told.back().begin(), told.back().end(), st.data->begin()));
    }
  }
  disk.onTableWritten = nullptr;
}

TEST(BlockDevice, InUseIsRefusedBeforeAnythingIsRead) {
  LoopDisk loop(64ull << 20);
  if (!loop.ok()) GTEST_SKIP() << "no loop device available";
  // Someone holds the device exclusively, as a mounted file system does.
  const int holder = ::open(loop.device().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  const OpenedDisk opened = loop.Open();
  ::close(holder);
  EXPECT_FALSE(opened.ok());
  EXPECT_NE(opened.error.find("is in use"), std::string::npos) << opened.error;
}

// A loop device and the image behind it keep separate caches: what
// another program writes into the image is what the next read of the
// device gives, sector 1 and the sectors around it alike (a page of the
// device's cache holds eight of them).
TEST(BlockDevice, AReadReachesWhatAnotherProgramWroteIntoTheImage) {
  LoopDisk loop(64ull << 20);
  if (!loop.ok()) GTEST_SKIP() << "no loop device available";
  OpenedDisk opened = loop.Open();
  ASSERT_TRUE(opened.ok()) << opened.error;
  DiskService service(*opened.disk);
  std::vector<std::uint8_t> sector(512);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    for (const int s : {1, 2, 8}) ASSERT_EQ(service.ReadSectors(kHardDisk, 0, 0, s, 1, sector.data()), 0);
    const auto theirs = test::Pattern(8 * 512, round);
    ASSERT_TRUE(test::WriteAt(loop.image(), 0, theirs));
    const int fd = ::open(loop.image().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::fdatasync(fd), 0);
    ::close(fd);
    for (const int s : {1, 2, 8}) {
      ASSERT_EQ(service.ReadSectors(kHardDisk, 0, 0, s, 1, sector.data()), 0);
      EXPECT_TRUE(std::equal(sector.begin(), sector.end(), theirs.begin() + (s - 1) * 512))
          << "sector " << s;
    }
  }
}

// Opened under either name, the loop device or its image, the disk is
// locked under the other name too: a second opening for writing is
// refused both ways while readers share it, and the lock goes with the
// first opening.
TEST(BlockDevice, TheImageAndItsLoopDeviceAreLockedTogether) {
  LoopDisk loop(64ull << 20);
  if (!loop.ok()) GTEST_SKIP() << "no loop device available";
  auto open = [](const std::string& path, bool readOnly) {
    DiskRequest request;
    request.path = path;
    request.readOnly = readOnly;
    request.lockWaitMilliseconds = 0;
    return OpenDisk(request);
  };
  const std::string names[] = {loop.device(), loop.image()};
  for (int first = 0; first < 2; ++first) {
    const std::string& mine = names[first];
    const std::string& other = names[1 - first];
    SCOPED_TRACE(mine + " first");
    {
      const OpenedDisk held = open(mine, false);
      ASSERT_TRUE(held.ok()) << held.error;
      for (const bool readOnly : {false, true}) {
        const OpenedDisk second = open(other, readOnly);
        EXPECT_FALSE(second.ok()) << "read-only: " << readOnly;
        EXPECT_NE(second.error.find("locked by another program"), std::string::npos)
            << second.error;
      }
    }
    {
      const OpenedDisk reader = open(mine, true);
      ASSERT_TRUE(reader.ok()) << reader.error;
      EXPECT_TRUE(open(other, true).ok()) << "readers share it";
      EXPECT_FALSE(open(other, false).ok());
    }
    EXPECT_TRUE(open(other, false).ok()) << "free again";
  }
}

}  // namespace
}  // namespace varno
