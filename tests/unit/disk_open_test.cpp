#include "install/disk_open.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "unit/disk_test_files.h"

namespace varno {
namespace {

using test::ScratchDir;

constexpr std::uint64_t kMiB = 1ull << 20;

DiskRequest Request(const std::string& path) {
  DiskRequest r;
  r.path = path;
  return r;
}

class OpenDiskTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  ScratchDir dir;
};

TEST_F(OpenDiskTest, DefaultImageIsCreatedSparse) {
  const std::string path = dir.File("varno-disk.img");
  DiskRequest request = Request(path);
  request.createWhenMissing = true;
  OpenedDisk opened = OpenDisk(request);
  ASSERT_TRUE(opened.ok()) << opened.error;
  EXPECT_NE(opened.notice.find(path), std::string::npos) << opened.notice;
  EXPECT_NE(opened.notice.find("created"), std::string::npos) << opened.notice;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), kDefaultImageBytes);
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1 * kMiB);  // sparse
  EXPECT_EQ(opened.disk->kind(), DiskKind::Image);
  EXPECT_FALSE(opened.disk->readOnly());
  EXPECT_EQ(opened.disk->geometry().Cylinders, 519);
  EXPECT_EQ(opened.disk->geometry().Heads, 128);
  EXPECT_EQ(opened.disk->geometry().SectorsPerTrack, 63);
  // All zero: the signature question follows at the first start.
  std::vector<std::uint8_t> mbr(512, 0xFF);
  ASSERT_EQ(opened.disk->Read(kHardDisk, 0, 0, 1, 1, mbr.data()), 0);
  EXPECT_EQ(mbr, std::vector<std::uint8_t>(512, 0));

  // The next start uses it as it is and says nothing.
  opened.disk.reset();
  ASSERT_TRUE(test::WriteAt(path, 510, {0x55, 0xAA}));
  OpenedDisk again = OpenDisk(request);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_TRUE(again.notice.empty());
  EXPECT_EQ(test::ReadAt(path, 510, 2), (std::vector<std::uint8_t>{0x55, 0xAA}));
}

TEST_F(OpenDiskTest, FromOptions) {
  const std::string path = dir.File("given.img");
  PlatformOptions options;
  options.diskPath = path;
  options.diskPathIsDefault = false;
  OpenedDisk missing = OpenDisk(options);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error.find("does not exist"), std::string::npos) << missing.error;
  EXPECT_FALSE(std::filesystem::exists(path));

  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
  options.geometry = DiskGeometry{100, 16, 63};
  options.bios = BiosMode::Outdated;
  OpenedDisk opened = OpenDisk(options);
  ASSERT_TRUE(opened.ok()) << opened.error;
  EXPECT_EQ(opened.disk->geometry().Cylinders, 100);
  EXPECT_EQ(opened.disk->mode(), BiosMode::Outdated);
  EXPECT_EQ(opened.disk->path(), path);
}

// Every refused disk gives one clear line and leaves the file as it was.
TEST_F(OpenDiskTest, RefusedPaths) {
  const std::string sub = dir.File("a-directory");
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  const std::string shortImage = dir.File("short.img");
  ASSERT_TRUE(test::MakeSparseFile(shortImage, 63 * 512 - 1));
  ASSERT_TRUE(test::WriteAt(shortImage, 0, test::Pattern(512, 1)));
  const std::string empty = dir.File("empty.img");
  ASSERT_TRUE(test::MakeSparseFile(empty, 0));
  const std::string sixteenSectors = dir.File("sixteen.img");
  ASSERT_TRUE(test::MakeSparseFile(sixteenSectors, 16 * 512));

  struct Case {
    std::string path;
    std::optional<DiskGeometry> geometry;
    bool create;
    const char* says;
  };
  const Case cases[] = {
      {dir.File("missing.img"), std::nullopt, false, "does not exist"},
      {dir.File("no-dir/disk.img"), std::nullopt, false, "does not exist"},
      {sub, std::nullopt, false, "is a directory"},
      {sub, std::nullopt, true, "is a directory"},
      {shortImage, std::nullopt, false, "too small"},
      {empty, std::nullopt, false, "too small"},
      {sixteenSectors, DiskGeometry{10, 2, 17}, false, "too small"},
      {"/dev/null", std::nullopt, false, "neither a disk image file nor a block device"},
      {"", std::nullopt, false, "no disk"},
  };
  for (const Case& c : cases) {
    const bool existed = std::filesystem::exists(c.path);
    const std::string before = existed && !std::filesystem::is_directory(c.path)
                                   ? test::Content(c.path) : "";
    DiskRequest request = Request(c.path);
    request.geometry = c.geometry;
    request.createWhenMissing = c.create;
    const OpenedDisk opened = OpenDisk(request);
    EXPECT_FALSE(opened.ok()) << c.path;
    EXPECT_NE(opened.error.find(c.says), std::string::npos) << c.path << ": " << opened.error;
    EXPECT_EQ(opened.error.find('\n'), std::string::npos) << opened.error;
    EXPECT_EQ(opened.error.rfind("varno: ", 0), 0u) << opened.error;
    EXPECT_EQ(std::filesystem::exists(c.path), existed) << c.path;
    if (existed && !std::filesystem::is_directory(c.path) && c.path != "/dev/null") {
      EXPECT_EQ(test::Content(c.path), before) << c.path;
    }
  }
}

TEST_F(OpenDiskTest, ExactlyOneTrackIsEnough) {
  const std::string path = dir.File("track.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 17 * 512));
  DiskRequest request = Request(path);
  request.geometry = DiskGeometry{1, 1, 17};
  const OpenedDisk opened = OpenDisk(request);
  ASSERT_TRUE(opened.ok()) << opened.error;
  EXPECT_EQ(opened.disk->totalSectors(), 17u);
}

TEST_F(OpenDiskTest, SecondOpenOfTheSameDiskIsRefused) {
  const std::string path = dir.File("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
  OpenedDisk first = OpenDisk(Request(path));
  ASSERT_TRUE(first.ok()) << first.error;
  const OpenedDisk second = OpenDisk(Request(path));
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.error.find("in use by another VARNO"), std::string::npos) << second.error;

  // Through another name of the same file as well.
  const std::string link = dir.File("link.img");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(OpenDisk(Request(link)).ok());

  // The lock goes with the disk.
  first.disk.reset();
  const OpenedDisk third = OpenDisk(Request(path));
  EXPECT_TRUE(third.ok()) << third.error;
}

TEST_F(OpenDiskTest, ReadOnlyImageIsLockedToo) {
  const std::string path = dir.File("ro.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  OpenedDisk first = OpenDisk(Request(path));
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_TRUE(first.disk->readOnly());
  EXPECT_FALSE(OpenDisk(Request(path)).ok());
}

}  // namespace
}  // namespace varno
