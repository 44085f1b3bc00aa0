/*
 * Runs OpenDisk against real files in a scratch directory and checks what it creates, refuses,
 * reports and locks. Tests describe the disk with a DiskRequest, or with PlatformOptions where the
 * choice between default and named path or the listing mode matters, and then examine both the
 * returned OpenedDisk and the file on the host. An OpenedDisk keeps its lock as long as its disk
 * lives, so the order in which the tests reset or destroy these objects decides whether the next
 * open succeeds. The last test leaves OpenDisk aside and checks partition detection on an
 * imitation sysfs tree.
 */
#include "platform/disk_open.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "unit/disk_test_files.h"

namespace varno {
namespace {

using test::ScratchDir;

constexpr std::uint64_t kMiB = 1ull << 20;

// Fills in only the path, so every other field keeps its default, including the lock wait. Tests
// change single fields afterwards.
DiskRequest Request(const std::string& path) {
  DiskRequest r;
  r.path = path;
  return r;
}

class OpenDiskTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with an empty scratch
  // path.
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  // As a fixture member it outlives the locals of the test body: disks opened there are closed
  // before the directory is removed.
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
  // st_blocks counts 512-byte units whatever the block size of the file system, so the product is
  // the space really allocated, while st_size above is the apparent length.
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1 * kMiB);  // sparse
  EXPECT_EQ(opened.disk->kind(), DiskKind::Image);
  EXPECT_FALSE(opened.disk->readOnly());
  // The expected geometry covers 519 * 128 * 63 = 4,185,216 sectors.
  EXPECT_EQ(opened.disk->geometry().Cylinders, 519);
  EXPECT_EQ(opened.disk->geometry().Heads, 128);
  EXPECT_EQ(opened.disk->geometry().SectorsPerTrack, 63);
  // A freshly labelled disk: no boot code, an empty table, 55h AAh.
  std::vector<std::uint8_t> expected(512, 0);
  expected[510] = 0x55;
  expected[511] = 0xAA;
  // Filled with a value that the expected sector does not contain, so a Read that reports success
  // without delivering data fails the comparison.
  std::vector<std::uint8_t> mbr(512, 0xEE);
  ASSERT_EQ(opened.disk->Read(kHardDisk, 0, 0, 1, 1, mbr.data()), 0);
  EXPECT_EQ(mbr, expected);
  // Nothing else is left in the directory (the image is made under another
  // name and renamed when complete).
  int files = 0;
  // Each entry other than the image adds one to the count, so a leftover temporary file would make
  // it non-zero.
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  for (const auto& e : std::filesystem::directory_iterator(parent))
    files += e.path() != path;
  EXPECT_EQ(files, 0);

  // The next start uses it as it is and says nothing.
  opened.disk.reset();
  // Two marker bytes go where a fresh label has zeros. If the second open labelled the image
  // again, they would be gone. The disk is reset first because its lock would otherwise stand in
  // the way of that open.
  ASSERT_TRUE(test::WriteAt(path, 0, {0x12, 0x34}));
  OpenedDisk again = OpenDisk(request);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_TRUE(again.notice.empty());
  EXPECT_EQ(test::ReadAt(path, 0, 2), (std::vector<std::uint8_t>{0x12, 0x34}));
}

TEST_F(OpenDiskTest, DefaultImageIsNotCreatedWhereItCannotBe) {
  // A directory of that name, or a directory without write permission:
  // refused, and nothing appears.
  const std::string blocked = dir.File("blocked");
  // Mode 0555 forbids new entries but still allows the directory to be listed, which the is_empty
  // check needs.
  ASSERT_EQ(::mkdir(blocked.c_str(), 0555), 0);
  DiskRequest request = Request(blocked + "/varno-disk.img");
  request.createWhenMissing = true;
  if (::geteuid() != 0) {  // root writes anywhere
    const OpenedDisk opened = OpenDisk(request);
    EXPECT_FALSE(opened.ok());
    EXPECT_NE(opened.error.find("cannot create the disk image"), std::string::npos)
        << opened.error;
    EXPECT_TRUE(std::filesystem::is_empty(blocked));
  }
  request.path = dir.File("nested/varno-disk.img");
  // Here the parent directory itself is missing. Only the image may be created, never the
  // directories leading to it, and this holds for root too.
  const OpenedDisk opened = OpenDisk(request);
  EXPECT_FALSE(opened.ok());
  EXPECT_FALSE(std::filesystem::exists(dir.File("nested")));
}

TEST_F(OpenDiskTest, FromOptions) {
  const std::string path = dir.File("given.img");
  PlatformOptions options;
  options.diskPath = path;
  options.diskPathIsDefault = false;
  OpenedDisk missing = OpenDisk(options);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error, "varno: cannot open '" + path + "': No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(path));
  // The default image, which nobody named, is missing with a word on --disk.
  options.diskPathIsDefault = true;
  // With list set, a missing default image is reported and not created; the exists check below
  // confirms it.
  options.list = true;
  missing = OpenDisk(options);
  EXPECT_NE(missing.error.find("does not exist (give an image file or a block device with "
                               "--disk=PATH)"), std::string::npos) << missing.error;
  EXPECT_FALSE(std::filesystem::exists(path));
  // The same options object is used again, so both flags go back for an ordinary open of a named
  // image.
  options.diskPathIsDefault = false;
  options.list = false;

  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
  // 100 * 16 * 63 = 100,800 sectors, fewer than the 131,072 in 64 MiB, so the given geometry fits
  // and must be taken over unchanged.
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
  // 32,255 bytes, one byte less than a track of 63 sectors.
  ASSERT_TRUE(test::MakeSparseFile(shortImage, 63 * 512 - 1));
  // Gives the file content other than zeros, so the comparison after the refusal would notice a
  // sector that was cleared.
  ASSERT_TRUE(test::WriteAt(shortImage, 0, test::Pattern(512, 1)));
  const std::string empty = dir.File("empty.img");
  ASSERT_TRUE(test::MakeSparseFile(empty, 0));
  const std::string sixteenSectors = dir.File("sixteen.img");
  // One sector less than the 17-sector track of the geometry used with it below;
  // ExactlyOneTrackIsEnough covers the other side of that limit.
  ASSERT_TRUE(test::MakeSparseFile(sixteenSectors, 16 * 512));

  // An empty geometry leaves the choice to OpenDisk. The last field is a part of the expected
  // message, not the whole of it.
  struct Case {
    std::string path;
    std::optional<DiskGeometry> geometry;
    bool create;
    const char* says;
  };
  const Case cases[] = {
      {dir.File("missing.img"), std::nullopt, false, "No such file or directory"},
      {dir.File("no-dir/disk.img"), std::nullopt, false, "No such file or directory"},
      {shortImage + "/disk.img", std::nullopt, false, "cannot open"},  // ENOTDIR
      {sub, std::nullopt, false, "is a directory"},
      {sub, std::nullopt, true, "is a directory"},
      {shortImage, std::nullopt, false, "too small"},
      {empty, std::nullopt, false, "too small"},
      {sixteenSectors, DiskGeometry{10, 2, 17}, false, "too small"},
      {"/dev/null", std::nullopt, false, "neither a disk image file nor a block device"},
      {"", std::nullopt, false, "no disk"},
  };
  for (const Case& c : cases) {
    // Taken before the open, since a wrongly created file would otherwise look as if it had been
    // there from the start.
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
    // A search with rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(opened.error.rfind("varno: ", 0), 0u) << opened.error;
    EXPECT_EQ(std::filesystem::exists(c.path), existed) << c.path;
    if (existed && !std::filesystem::is_directory(c.path) && c.path != "/dev/null") {
      EXPECT_EQ(test::Content(c.path), before) << c.path;
    }
  }
}

TEST_F(OpenDiskTest, ExactlyOneTrackIsEnough) {
  const std::string path = dir.File("track.img");
  // 17 * 512 = 8,704 bytes, exactly the one track of the geometry 1/1/17, so no sector is left
  // over.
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
  DiskRequest request = Request(path);
  // Without a wait the refusal comes at once. The conflict shows within one process because a
  // flock lock belongs to the open file description, not to the process.
  request.lockWaitMilliseconds = 0;
  const OpenedDisk second = OpenDisk(request);
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.error.find("locked by another program"), std::string::npos) << second.error;
  // A reader is refused by a writer as well.
  request.readOnly = true;
  EXPECT_FALSE(OpenDisk(request).ok());

  // Through another name of the same file as well.
  const std::string link = dir.File("link.img");
  // The lock is on the file itself, so a path through a symbolic link meets the same lock.
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  request = Request(link);
  request.lockWaitMilliseconds = 0;
  EXPECT_FALSE(OpenDisk(request).ok());

  // The lock goes with the disk.
  first.disk.reset();
  const OpenedDisk third = OpenDisk(Request(path));
  EXPECT_TRUE(third.ok()) << third.error;
}

TEST_F(OpenDiskTest, ReadOnlyImageIsLockedShared) {
  const std::string path = dir.File("ro.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
  // The request does not ask for read-only; the disk must come back that way because of the file's
  // mode.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  OpenedDisk first = OpenDisk(Request(path));
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_TRUE(first.disk->readOnly());
  // Another reader may look at it; a program that wants to change it may not.
  EXPECT_TRUE(OpenDisk(Request(path)).ok());
  // A descriptor of its own is needed to compete with the lock of the first disk. LOCK_NB makes
  // flock fail at once, where a blocking call would hang as long as that disk is open.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

TEST_F(OpenDiskTest, ReadersShareTheDiskAndWaitForABriefHolder) {
  const std::string path = dir.File("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
  DiskRequest reader = Request(path);
  reader.readOnly = true;
  OpenedDisk one = OpenDisk(reader);
  OpenedDisk two = OpenDisk(reader);
  ASSERT_TRUE(one.ok()) << one.error;
  ASSERT_TRUE(two.ok()) << two.error;
  EXPECT_TRUE(one.disk->readOnly());
  std::vector<std::uint8_t> sector(512, 1);
  EXPECT_EQ(one.disk->Write(kHardDisk, 0, 0, 1, 1, sector.data()), kStatusWriteProtected);
  // Leaves a single shared lock, the one the thread below gives up.
  two.disk.reset();

  // A shared lock that goes away after a moment (as udev's does after a
  // change) is waited for; the writer gets the disk.
  std::thread release([&one] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    one.disk.reset();
  });
  // Must come before the join: the lock is then still held for about 300 ms and the open has to
  // wait for it. After the join there would be nothing to wait for. The default wait must
  // therefore be longer than that delay.
  const OpenedDisk writer = OpenDisk(Request(path));
  // Joined before any check that could leave the function, since destroying a thread that is still
  // joinable ends the program. Until then the disk in one belongs to the thread.
  release.join();
  EXPECT_TRUE(writer.ok()) << writer.error;
  // Looks at the disk only if the open succeeded; a failed open is already reported by the line
  // above. A writer that waited must not end up read-only.
  EXPECT_FALSE(writer.ok() && writer.disk->readOnly());
}

// A look that never writes (--list, --preview) waits for nobody: beside a
// writer it reads without the lock and says so; beside nobody it holds the
// shared lock, so that no writer begins while it reads.
TEST_F(OpenDiskTest, ALookBesideAWriterReadsAtOnce) {
  const std::string path = dir.File("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
  PlatformOptions options;
  options.diskPath = path;
  options.diskPathIsDefault = false;
  options.list = true;
  {
    OpenedDisk writer = OpenDisk(Request(path));
    ASSERT_TRUE(writer.ok()) << writer.error;
    const auto began = std::chrono::steady_clock::now();
    const OpenedDisk look = OpenDisk(options);
    // The clock is read after OpenDisk has returned, so the bound covers the whole open and would
    // catch a look that waits for the lock.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500));
    ASSERT_TRUE(look.ok()) << look.error;
    EXPECT_TRUE(look.openElsewhere);
    EXPECT_TRUE(look.disk->readOnly());
    EXPECT_FALSE(writer.openElsewhere);
  }
  // The writer went out of scope with the block above, so this look can take the shared lock, and
  // it keeps it until the end of the test.
  const OpenedDisk look = OpenDisk(options);
  ASSERT_TRUE(look.ok()) << look.error;
  EXPECT_FALSE(look.openElsewhere);
  DiskRequest writer = Request(path);
  writer.lockWaitMilliseconds = 0;
  EXPECT_FALSE(OpenDisk(writer).ok()) << "the look holds the shared lock";
}

TEST(PartitionDevice, ToldApartThroughSysfs) {
  ScratchDir sys;
  ASSERT_TRUE(sys.ok());
  std::filesystem::create_directories(sys.File("dev/block/8:0"));
  std::filesystem::create_directories(sys.File("dev/block/8:1"));
  // The temporary stream closes at the end of the statement, so the attribute is on disk before it
  // is looked for.
  std::ofstream(sys.File("dev/block/8:1/partition")) << "1\n";
  EXPECT_FALSE(IsPartitionDevice(8, 0, sys.File("")));
  EXPECT_TRUE(IsPartitionDevice(8, 1, sys.File("")));
  // No directory exists for 8:2, and an unknown device counts as no partition, without an error.
  EXPECT_FALSE(IsPartitionDevice(8, 2, sys.File("")));
}

}  // namespace
}  // namespace varno
