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

namespace varno {
namespace {

using test::ScratchDir;

class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return;
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    for (int attempt = 0; attempt < 5 && backing >= 0 && fd_ < 0; ++attempt) {
      const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
      if (n < 0) break;
      const std::string path = "/dev/loop" + std::to_string(n);
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) break;
      loop_config config{};
      config.fd = static_cast<__u32>(backing);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
        fd_ = fd;
        path_ = path;
      } else {
        ::close(fd);  // taken by someone else meanwhile, or not allowed
        if (errno != EBUSY) break;
      }
    }
    if (backing >= 0) ::close(backing);
    ::close(control);
  }
  ~LoopDevice() {
    if (fd_ >= 0) {
      ::ioctl(fd_, LOOP_CLR_FD, 0);
      ::close(fd_);
    }
  }
  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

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
