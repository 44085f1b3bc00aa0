// A loop device over an image made in the test. Needs the right to set up
// loop devices (root); ok() is false otherwise, and the test skips. The
// loop device clears itself when the test closes it.
#pragma once

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace varno::test {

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

}  // namespace varno::test
