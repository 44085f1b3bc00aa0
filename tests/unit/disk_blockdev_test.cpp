// The block-device path on a loop device over an image made in the test.
// Needs the right to set up loop devices (root); skipped otherwise. The loop
// device clears itself when the test closes it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "install/disk_open.h"
#include "unit/disk_test_files.h"
#include "unit/loop_device.h"

namespace varno {
namespace {

using test::LoopDevice;
using test::ScratchDir;

TEST(BlockDevice, OpensWithGeometryFromItsSizeAndWritesThrough) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string image = dir.File("backing.img");
  ASSERT_TRUE(test::MakeSparseFile(image, 4ull << 30));
  LoopDevice loop(image);
  if (!loop.ok()) GTEST_SKIP() << "no loop device available";

  DiskRequest request;
  request.path = loop.path();
  OpenedDisk opened = OpenDisk(request);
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
  DiskRequest again = request;
  const OpenedDisk second = OpenDisk(again);
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.error.find("in use"), std::string::npos) << second.error;
}

TEST(BlockDevice, InUseIsRefusedBeforeAnythingIsRead) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string image = dir.File("backing.img");
  ASSERT_TRUE(test::MakeSparseFile(image, 64ull << 20));
  LoopDevice loop(image);
  if (!loop.ok()) GTEST_SKIP() << "no loop device available";
  // Someone holds the device exclusively, as a mounted file system does.
  const int holder = ::open(loop.path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  DiskRequest request;
  request.path = loop.path();
  const OpenedDisk opened = OpenDisk(request);
  ::close(holder);
  EXPECT_FALSE(opened.ok());
  EXPECT_NE(opened.error.find("is in use"), std::string::npos) << opened.error;
}

}  // namespace
}  // namespace varno
