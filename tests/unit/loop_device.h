// Loop devices over images made in the test. They need the right to set up
// loop devices (root); ok() is false otherwise, and the test skips. A loop
// device clears itself when the test closes it.
//
//   LoopDisk d(64ull << 20);            // a sparse image and a loop device over it
//   if (!d.ok()) GTEST_SKIP() << "no loop device available";
//   OpenedDisk opened = d.Open();       // as --disk=/dev/loopN opens it
//   LoopDevice big(image, 4096);        // 4 KiB logical sectors
#pragma once

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/disk_open.h"
#include "unit/disk_test_files.h"

namespace varno::test {

class LoopDevice {
 public:
  // blockSize: the logical sector size the device shows (0: the default,
  // 512 bytes).
  explicit LoopDevice(const std::string& image, unsigned blockSize = 0) {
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
      config.block_size = blockSize;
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
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // A block-device node at `node` for partition n of the loop device, as
  // the kernel lists it in /sys (no udev needed); false when the kernel has
  // no such partition or the node cannot be made.
  bool MakePartitionNode(int n, const std::string& node) const {
    const std::string name = path_.substr(path_.rfind('/') + 1);
    std::ifstream in("/sys/block/" + name + "/" + name + "p" + std::to_string(n) + "/dev");
    unsigned major = 0, minor = 0;
    char colon = 0;
    if (!(in >> major >> colon >> minor) || colon != ':') return false;
    return ::mknod(node.c_str(), S_IFBLK | 0600, makedev(major, minor)) == 0;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// A sparse image of the given size in a scratch directory of its own, with
// a loop device over it.
class LoopDisk {
 public:
  explicit LoopDisk(std::uint64_t bytes)
      : imageMade_(dir.ok() && MakeSparseFile(dir.File("backing.img"), bytes)),
        loop_(imageMade_ ? dir.File("backing.img") : std::string()) {
    if (!imageMade_) ADD_FAILURE() << "cannot make the image for the loop device";
  }

  // The loop device is set up over the image (a missing image fails the
  // test).
  bool ok() const { return imageMade_ && loop_.ok(); }
  std::string image() const { return dir.File("backing.img"); }
  const std::string& device() const { return loop_.path(); }
  const LoopDevice& loop() const { return loop_; }
  // The device opened as drive 80h, as the command line opens it.
  OpenedDisk Open(bool readOnly = false) const {
    DiskRequest request;
    request.path = device();
    request.readOnly = readOnly;
    return OpenDisk(request);
  }

  ScratchDir dir;

 private:
  bool imageMade_;
  LoopDevice loop_;
};

}  // namespace varno::test
