// Scratch files for the disk tests: a fresh directory per test, removed
// with everything in it afterwards, and small helpers to make sparse
// images and look at their bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varno::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varno-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) {
      // Read-only files inside must not stop the clean-up.
      for (const auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      std::filesystem::remove_all(path_, ec);
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A sparse file of the given size (all zeros).
inline bool MakeSparseFile(const std::string& path, std::uint64_t bytes) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  ::close(fd);
  return ok;
}

inline std::vector<std::uint8_t> ReadAt(const std::string& path, std::uint64_t offset,
                                        std::size_t length) {
  std::vector<std::uint8_t> data(length);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t n = ::pread(fd, data.data(), length, static_cast<off_t>(offset));
  ::close(fd);
  if (n != static_cast<ssize_t>(length)) return {};
  return data;
}

inline bool WriteAt(const std::string& path, std::uint64_t offset,
                    const std::vector<std::uint8_t>& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
  ::close(fd);
  return n == static_cast<ssize_t>(data.size());
}

// The whole content of a small file, to compare before and after.
inline std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every sector of a sparse file that holds a non-zero byte, by its number,
// found through the file's data extents (SEEK_DATA / SEEK_HOLE), so a
// large image is looked at only where something was written. Empty when
// the file cannot be read.
inline std::map<std::uint64_t, std::vector<std::uint8_t>> NonZeroSectors(const std::string& path) {
  std::map<std::uint64_t, std::vector<std::uint8_t>> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  std::vector<std::uint8_t> sector(512);
  for (off_t at = ::lseek(fd, 0, SEEK_DATA); at >= 0; at = ::lseek(fd, at, SEEK_DATA)) {
    const off_t hole = ::lseek(fd, at, SEEK_HOLE);
    if (hole < 0) break;
    for (off_t s = at / 512 * 512; s < hole; s += 512) {
      if (::pread(fd, sector.data(), sector.size(), s) != 512) break;
      if (std::any_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b != 0; }))
        out[static_cast<std::uint64_t>(s) / 512] = sector;
    }
    at = hole;
  }
  ::close(fd);
  return out;
}

inline std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
  return data;
}

}  // namespace varno::test
