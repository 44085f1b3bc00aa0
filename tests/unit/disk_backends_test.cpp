/*
 * Tests how disk addresses and sizes become BIOS-style answers and file offsets. The first tests
 * call the geometry, range-check and parameter functions directly or through a fake disk. The
 * ImageBackend tests then open real sparse files with OpenDisk, transfer sectors by
 * cylinder/head/sector or by LBA, and compare the file itself with offsets worked out
 * independently in the test. Later ones replace the write and flush system calls to script short
 * writes and failures, and the last builds backends on descriptors whose I/O fails. Calls answer
 * with a status, where 0 means success.
 */
#include "platform/disk_backends.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/disk_open.h"
#include "unit/disk_test_files.h"
#include "unit/fake_disk.h"

namespace varno {
namespace {

using test::ReadAt;
using test::ScratchDir;

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

// Reads four bytes, lowest first. The top byte is widened to unsigned before the shift, since a
// value of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t Dword(const ExtendedParameterBuffer& b, int offset) {
  return b[offset] | (b[offset + 1] << 8) | (b[offset + 2] << 16) |
         (static_cast<std::uint32_t>(b[offset + 3]) << 24);
}

// The high half is widened to 64 bits before it is shifted by 32; shifting a 32-bit value that far
// is undefined.
std::uint64_t Qword(const ExtendedParameterBuffer& b, int offset) {
  return Dword(b, offset) | (static_cast<std::uint64_t>(Dword(b, offset + 4)) << 32);
}

// What QEMU's BIOS reports for a raw image without a partition table.
TEST(TranslatedGeometry, Table) {
  struct Case {
    std::uint64_t bytes;
    int cylinders, heads, sectors;
  };
  // The expected values follow one path: h = total / 63 / 1024 picks the next head count of 16,
  // 32, 64, 128 or 255, then cylinders are capped at 1024 and one is kept back. For 64 MiB, 131072
  // sectors give h = 2, so 16 heads; 131072 / (16 * 63) = 130, reported as 129. For 2 GiB, h = 65
  // gives 128 heads and 520 cylinders, reported as 519.
  const Case cases[] = {
      {64 * kMiB, 129, 16, 63},      {128 * kMiB, 259, 16, 63},
      {504 * kMiB, 1023, 16, 63},    {512 * kMiB, 1023, 16, 63},
      {536 * kMiB, 543, 32, 63},     {768 * kMiB, 779, 32, 63},
      {1 * kGiB, 1023, 32, 63},      {2 * kGiB, 519, 128, 63},
      {4 * kGiB, 521, 255, 63},      {8 * kGiB, 1023, 255, 63},
      {100 * kGiB, 1023, 255, 63},   {2048 * kGiB, 1023, 255, 63},
      // h = total / 63 / 1024 just at and above the steps
      {63ull * 1024 * 16 * 512, 1023, 16, 63},
      {63ull * 1024 * 17 * 512, 543, 32, 63},
      {63ull * 1024 * 32 * 512, 1023, 32, 63},
      {63ull * 1024 * 33 * 512, 527, 64, 63},
      {63ull * 1024 * 64 * 512, 1023, 64, 63},
      {63ull * 1024 * 65 * 512, 519, 128, 63},
      {63ull * 1024 * 128 * 512, 1023, 128, 63},
      {63ull * 1024 * 129 * 512, 517, 255, 63},
      // tiny images keep one cylinder
      {63 * 512, 1, 16, 63},         {1 * kMiB, 1, 16, 63},
      {3 * 16 * 63 * 512, 2, 16, 63},
  };
  for (const Case& c : cases) {
    const DiskGeometry g = TranslatedGeometry(c.bytes / 512);
    EXPECT_EQ(g.Cylinders, c.cylinders) << c.bytes << " bytes";
    EXPECT_EQ(g.Heads, c.heads) << c.bytes << " bytes";
    EXPECT_EQ(g.SectorsPerTrack, c.sectors) << c.bytes << " bytes";
  }
}

TEST(BlockDeviceGeometry, KernelAnswerOrTheRule) {
  // 16777216 sectors over 255 * 63 make 1044 cylinders, so this case reaches the cap of 1024
  // before one is kept back.
  const std::uint64_t total = 8 * kGiB / 512;
  DiskGeometry g = BlockDeviceGeometry(KernelGeometry{255, 63}, total);
  EXPECT_EQ(g.Cylinders, 1023);
  EXPECT_EQ(g.Heads, 255);
  EXPECT_EQ(g.SectorsPerTrack, 63);
  g = BlockDeviceGeometry(KernelGeometry{64, 32}, 64 * kMiB / 512);
  EXPECT_EQ(g.Cylinders, 63);  // 131072 / (64 * 32) = 64, one kept back
  EXPECT_EQ(g.Heads, 64);
  EXPECT_EQ(g.SectorsPerTrack, 32);
  // A zero, more than 63 sectors or more than 255 heads makes the kernel's pair unusable, and the
  // size rule decides instead. At 2 GiB that rule yields 128 heads, a number none of these pairs
  // contains, so the fallback is visible.
  for (const KernelGeometry bad : {KernelGeometry{0, 63}, KernelGeometry{255, 0},
                                   KernelGeometry{255, 64}, KernelGeometry{256, 63}}) {
    g = BlockDeviceGeometry(bad, 2 * kGiB / 512);
    EXPECT_EQ(g.Cylinders, 519);
    EXPECT_EQ(g.Heads, 128);
  }
  g = BlockDeviceGeometry(std::nullopt, 4 * kGiB / 512);
  EXPECT_EQ(g.Cylinders, 521);
  EXPECT_EQ(g.Heads, 255);
}

TEST(ChsAddress, ByteOffsetAndLimits) {
  // Sectors count from 1, cylinders and heads from 0, so the offset is ((c * 16 + h) * 63 + s - 1)
  // * 512.
  const DiskGeometry g{129, 16, 63};
  EXPECT_EQ(ChsByteOffset(g, 0, 0, 1), 0u);
  EXPECT_EQ(ChsByteOffset(g, 0, 0, 63), 62u * 512);
  EXPECT_EQ(ChsByteOffset(g, 0, 1, 1), 63u * 512);
  EXPECT_EQ(ChsByteOffset(g, 1, 0, 1), 16u * 63 * 512);
  EXPECT_EQ(ChsByteOffset(g, 128, 15, 63), (129ull * 16 * 63 - 1) * 512);

  const std::uint64_t total = 130ull * 16 * 63;  // one cylinder more than reported
  EXPECT_EQ(CheckTransfer(g, total, 0, 0, 1, 1), 0);
  EXPECT_EQ(CheckTransfer(g, total, 129, 15, 63, 1), 0);  // the kept-back cylinder exists
  // 129/15/63 is sector 131039, the last of 131040, so a second sector runs off the end. The limit
  // is the disk's total and not the reported cylinder count.
  EXPECT_EQ(CheckTransfer(g, total, 129, 15, 63, 2), kStatusSectorNotFound);
  EXPECT_EQ(CheckTransfer(g, total, 130, 0, 1, 1), kStatusSectorNotFound);
  EXPECT_EQ(CheckTransfer(g, total, 0, 0, 0, 1), kStatusSectorNotFound);
  EXPECT_EQ(CheckTransfer(g, total, 0, 0, 64, 1), kStatusSectorNotFound);
  // Head and sector are checked against the geometry even when the computed offset would lie on
  // the disk: head 16 of cylinder 0 would otherwise alias head 0 of cylinder 1.
  EXPECT_EQ(CheckTransfer(g, total, 0, 16, 1, 1), kStatusSectorNotFound);
  EXPECT_EQ(CheckTransfer(g, total, 0, 0, 1, 0), kStatusBadCommand);
  // A transfer by CHS takes 1 to 128 sectors. A count outside that range is a bad command, which
  // is a different answer from a bad address.
  EXPECT_EQ(CheckTransfer(g, total, 0, 0, 1, 129), kStatusBadCommand);
}

TEST(ExtendedParameters, ByMode) {
  const DiskGeometry g = TranslatedGeometry(2 * kGiB / 512);
  const std::uint64_t total = 2 * kGiB / 512;
  struct Case {
    BiosMode mode;
    DiskStatus status;
    std::uint32_t cylinders, heads, sectors;
  };
  // Modern reports 4194304 / 8064 = 520 cylinders, the full count, where the translated geometry
  // keeps one back and says 519. Outdated succeeds but leaves the three geometry fields zero.
  const Case cases[] = {
      {BiosMode::Modern, 0, 4194304 / (128 * 63), 128, 63},
      {BiosMode::Outdated, 0, 0, 0, 0},
      {BiosMode::NoExtensions, kStatusBadCommand, 0, 0, 0},
  };
  for (const Case& c : cases) {
    test::FakeDisk disk(g, total, c.mode);
    DiskService service(disk);
    ExtendedParameterBuffer buffer;
    // A non-zero fill makes the zeros expected for Outdated meaningful: they must have been
    // written by the call.
    buffer.fill(0xEE);
    ASSERT_EQ(service.GetExtendedDriveParameters(kHardDisk, buffer), c.status);
    // A refused call promises nothing about the buffer, so its fields are not looked at.
    if (c.status != 0) continue;
    EXPECT_EQ(buffer[0], kExtendedBufferFilled);
    EXPECT_EQ(Dword(buffer, 4), c.cylinders);
    EXPECT_EQ(Dword(buffer, 8), c.heads);
    EXPECT_EQ(Dword(buffer, 12), c.sectors);
    EXPECT_EQ(Qword(buffer, 16), total);
    EXPECT_EQ(buffer[24] | (buffer[25] << 8), 512);
  }
}

TEST(ExtendedParameters, LargerThanAnMbrCanAddress) {
  const std::uint64_t total = 4ull << 32;  // 8 TiB
  ExtendedParameterBuffer buffer{};
  // FillExtendedParameters is called without the service in between, so the test sets the first
  // byte itself.
  buffer[0] = 66;
  ASSERT_EQ(FillExtendedParameters(BiosMode::Modern, TranslatedGeometry(total), total, buffer), 0);
  // About 1069397 cylinders, far above the 1024 cap that applies to the translated geometry.
  EXPECT_EQ(Dword(buffer, 4), total / (255 * 63));
  // The total is 4 << 32, so its low dword is 0 and its high dword is 4; losing the upper half
  // would read back as 0.
  EXPECT_EQ(Qword(buffer, 16), total);
}

// The image backend on real sparse images: every address lands at its
// byte offset in the file.
class ImageBackend : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a directory.
  void SetUp() override { ASSERT_TRUE(dir.ok()); }

  // Opens the image with the default BIOS mode and, if given, a geometry that overrides the
  // computed one. A failed open is recorded with its error, but the function still returns, so
  // callers assert that the pointer is set before using it.
  std::unique_ptr<FileDiskBackend> Open(const std::string& path,
                                        std::optional<DiskGeometry> geometry = std::nullopt) {
    DiskRequest request;
    request.path = path;
    request.geometry = geometry;
    OpenedDisk opened = OpenDisk(request);
    EXPECT_TRUE(opened.ok()) << opened.error;
    return std::move(opened.disk);
  }

  // GoogleTest builds a new fixture for each test, so file names such as disk.img can repeat
  // between tests.
  ScratchDir dir;
};

TEST_F(ImageBackend, WritesLandAtTheChsOffset) {
  const std::string path = dir.File("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
  auto disk = Open(path);
  ASSERT_TRUE(disk);
  const DiskGeometry g = disk->geometry();
  ASSERT_EQ(g.Cylinders, 129);
  ASSERT_EQ(g.Heads, 16);
  struct Address { int c, h, s, count; };
  // The last entry lies in cylinder 129, one beyond the reported 0 to 128. It ends at sector
  // 131040 of the image's 131072, so it must still be written.
  const Address addresses[] = {{0, 0, 1, 1}, {0, 0, 2, 1}, {0, 0, 3, 8}, {0, 0, 11, 7},
                               {0, 1, 1, 1}, {1, 0, 1, 1}, {77, 9, 42, 3}, {128, 15, 63, 1},
                               {129, 15, 61, 3}};
  std::uint8_t seed = 1;
  for (const Address& a : addresses) {
    const auto data = test::Pattern(static_cast<std::size_t>(a.count) * 512, seed++);
    // The head comes before the cylinder in Read and Write, unlike the c, h, s order of the table.
    ASSERT_EQ(disk->Write(kHardDisk, a.h, a.c, a.s, a.count, data.data()), 0);
    // Worked out here and not with ChsByteOffset, so an error there cannot hide. For 77/9/42: (77
    // * 16 + 9) * 63 + 41 = 78224, times 512 is byte 40050688.
    const std::uint64_t offset = ((static_cast<std::uint64_t>(a.c) * 16 + a.h) * 63 + a.s - 1) * 512;
    EXPECT_EQ(ReadAt(path, offset, data.size()), data) << a.c << "/" << a.h << "/" << a.s;
    std::vector<std::uint8_t> back(data.size());
    ASSERT_EQ(disk->Read(kHardDisk, a.h, a.c, a.s, a.count, back.data()), 0);
    EXPECT_EQ(back, data);
  }
  // The file stays sparse and its size unchanged.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), 64 * kMiB);
}

// Function 43h on an image larger than CHS can address: every LBA lands at
// LBA x 512, past cylinder 1023 and past 4 GiB alike, and nothing else in
// the file changes; outside the disk, with a bad count, on another drive or
// without the extensions nothing is written.
TEST_F(ImageBackend, ExtendedWritesLandAtTheirLba) {
  const std::string path = dir.File("large.img");
  constexpr std::uint64_t kTotal = 1100ull * 255 * 63;  // 9 GB
  ASSERT_TRUE(test::MakeSparseFile(path, kTotal * 512));
  auto disk = Open(path);
  ASSERT_TRUE(disk);
  ASSERT_EQ(disk->totalSectors(), kTotal);
  ASSERT_EQ(disk->geometry().Cylinders, 1023);
  struct Address { std::uint64_t lba; int count; };
  // 1024 * 255 * 63 is the first sector past cylinder 1023, and sector 9000001 starts beyond 4
  // GiB. The last two entries overlap on the final sector, where the later write must win.
  const Address addresses[] = {{0, 1},       {62, 2},   {1024ull * 255 * 63, 1}, {9000001, 3},
                               {kTotal - 127, 127}, {kTotal - 1, 1}};
  // Keyed by LBA with one 512-byte sector per entry, so that it can be compared directly with the
  // non-zero sectors found in the file. Overlapping writes replace the earlier entry.
  std::map<std::uint64_t, std::vector<std::uint8_t>> expected;
  std::uint8_t seed = 1;
  for (const Address& a : addresses) {
    SCOPED_TRACE(a.lba);
    const auto data = test::Pattern(static_cast<std::size_t>(a.count) * 512, seed++);
    ASSERT_EQ(disk->ExtendedWrite(kHardDisk, a.lba, a.count, data.data()), 0);
    EXPECT_EQ(ReadAt(path, a.lba * 512, data.size()), data);
    for (int i = 0; i < a.count; ++i)
      expected[a.lba + i].assign(data.begin() + i * 512, data.begin() + (i + 1) * 512);
  }
  // 128 sectors long, so even the largest refused count has enough source data behind it.
  const auto filler = test::Pattern(128 * 512, 0xC0);
  struct Refused { const char* what; int drive; std::uint64_t lba; int count; DiskStatus status; };
  // In the far case lba + count wraps around to 0 in 64 bits, so a range check that simply adds
  // the two would accept it. Transfers by LBA stop at 127 sectors, one fewer than by CHS.
  const Refused refused[] = {
      {"past the end", kHardDisk, kTotal, 1, kStatusSectorNotFound},
      {"across the end", kHardDisk, kTotal - 1, 2, kStatusSectorNotFound},
      {"far past the end", kHardDisk, ~0ull - 1, 2, kStatusSectorNotFound},
      {"no sectors", kHardDisk, 100, 0, kStatusBadCommand},
      {"more than 127", kHardDisk, 100, 128, kStatusBadCommand},
      {"another drive", 0x81, 100, 1, kStatusBadCommand},
  };
  for (const Refused& r : refused)
    EXPECT_EQ(disk->ExtendedWrite(r.drive, r.lba, r.count, filler.data()), r.status) << r.what;
  EXPECT_EQ(test::NonZeroSectors(path), expected) << "no other sector written";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), kTotal * 512);

  // A BIOS without the extensions knows no function 43h.
  disk.reset();
  // The BIOS mode is part of the open request, so the same image is opened again with another
  // mode.
  DiskRequest request;
  request.path = path;
  request.bios = BiosMode::NoExtensions;
  OpenedDisk old = OpenDisk(request);
  ASSERT_TRUE(old.ok()) << old.error;
  EXPECT_EQ(old.disk->ExtendedWrite(kHardDisk, 100, 1, filler.data()), kStatusBadCommand);
  EXPECT_EQ(test::NonZeroSectors(path), expected);
}

TEST_F(ImageBackend, ReadsWhatAnotherWriterPutThere) {
  const std::string path = dir.File("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
  const auto data = test::Pattern(512, 9);
  // Cylinder 5, head 3, sector 7 is sector 5 * 1008 + 3 * 63 + 6 = 5235 of the file. The data goes
  // in before the backend opens it.
  ASSERT_TRUE(test::WriteAt(path, (5ull * 16 * 63 + 3 * 63 + 6) * 512, data));
  auto disk = Open(path);
  ASSERT_TRUE(disk);
  std::vector<std::uint8_t> back(512);
  ASSERT_EQ(disk->Read(kHardDisk, 3, 5, 7, 1, back.data()), 0);
  EXPECT_EQ(back, data);
}

TEST_F(ImageBackend, OverriddenGeometryAddressesBySeventeenSectors) {
  const std::string path = dir.File("old.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 615ull * 4 * 17 * 512));
  // An overriding geometry is reported as given: 615 cylinders stay 615, with none kept back.
  auto disk = Open(path, DiskGeometry{615, 4, 17});
  ASSERT_TRUE(disk);
  DiskService service(*disk);
  DiskGeometry g;
  ASSERT_EQ(service.GetDriveGeometry(kHardDisk, g), 0);
  EXPECT_EQ(g.Cylinders, 615);
  EXPECT_EQ(g.Heads, 4);
  EXPECT_EQ(g.SectorsPerTrack, 17);
  const auto data = test::Pattern(512, 3);
  ASSERT_EQ(service.WriteSectors(kHardDisk, 2, 300, 17, 1, data.data()), 0);
  // (300 * 4 + 2) * 17 + 16 = 20450, so the sector starts at byte 10470400. With 63 sectors per
  // track it would land elsewhere.
  EXPECT_EQ(ReadAt(path, ((300ull * 4 + 2) * 17 + 16) * 512, 512), data);
  // Sector 18 does not exist on a 17-sector track.
  EXPECT_EQ(disk->Read(kHardDisk, 0, 0, 18, 1, std::vector<std::uint8_t>(512).data()),
            kStatusSectorNotFound);
}

TEST_F(ImageBackend, OutsideTheDiskIsSectorNotFound) {
  const std::string path = dir.File("disk.img");
  // 64 MiB and a half sector: the tail is not a sector.
  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB + 256));
  // The claim is 200 * 16 * 63 = 201600 sectors, but the file has 131072 whole ones. The file's
  // size, not the geometry, has to limit transfers.
  auto disk = Open(path, DiskGeometry{200, 16, 63});  // claims more than the file holds
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->totalSectors(), 64 * kMiB / 512);
  std::vector<std::uint8_t> buffer(2 * 512, 0x5A);
  // The last of the 131072 sectors is cylinder 130, head 0, sector 32.
  EXPECT_EQ(disk->Read(kHardDisk, 0, 130, 32, 1, buffer.data()), 0);
  // Sector 33 would be the trailing 256 bytes, which do not count as a sector.
  EXPECT_EQ(disk->Read(kHardDisk, 0, 130, 33, 1, buffer.data()), kStatusSectorNotFound);
  // A transfer that starts on the last sector and runs past it is refused, not shortened.
  EXPECT_EQ(disk->Read(kHardDisk, 0, 130, 32, 2, buffer.data()), kStatusSectorNotFound);
  EXPECT_EQ(disk->Write(kHardDisk, 0, 199, 1, 1, buffer.data()), kStatusSectorNotFound);
  EXPECT_EQ(disk->Write(kHardDisk, 0, 130, 32, 2, buffer.data()), kStatusSectorNotFound);
  // Nothing was written past the end, the file did not grow.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), 64 * kMiB + 256);
  EXPECT_EQ(ReadAt(path, (131072ull - 1) * 512, 512), std::vector<std::uint8_t>(512, 0));
}

TEST_F(ImageBackend, OtherDrivesDoNotExist) {
  const std::string path = dir.File("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
  auto disk = Open(path);
  ASSERT_TRUE(disk);
  std::vector<std::uint8_t> buffer(512);
  // Drive numbers from 0x80 are hard disks and lower ones floppies. Just a non-zero status is
  // required here, not a particular one.
  EXPECT_NE(disk->Read(0x81, 0, 0, 1, 1, buffer.data()), 0);
  EXPECT_NE(disk->Read(0x00, 0, 0, 1, 1, buffer.data()), 0);
  // The BIOS signals failure through the carry flag, and GetParameters passes that on.
  EXPECT_TRUE(disk->GetParameters(0x81).carry);
  DiskService service(*disk);
  EXPECT_EQ(service.CountHardDisks(), 1);
}

TEST_F(ImageBackend, ReadOnlyImageReadsButRefusesWrites) {
  const std::string path = dir.File("ro.img");
  ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
  const auto data = test::Pattern(512, 5);
  ASSERT_TRUE(test::WriteAt(path, 0, data));
  // The permission is dropped after the data is in place, since the preparation itself needs to
  // write.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::string before = test::Content(path);
  auto disk = Open(path);
  ASSERT_TRUE(disk);
  EXPECT_TRUE(disk->readOnly());
  DiskService service(*disk);
  std::vector<std::uint8_t> buffer(512);
  ASSERT_EQ(service.ReadSectors(kHardDisk, 0, 0, 1, 1, buffer.data()), 0);
  EXPECT_EQ(buffer, data);
  // Non-zero bytes, so that a write reaching the empty sectors 3 or 5 would show in the final
  // comparison.
  std::vector<std::uint8_t> other(512, 0x11);
  EXPECT_EQ(service.WriteSectors(kHardDisk, 0, 0, 1, 1, other.data()), kStatusWriteProtected);
  EXPECT_EQ(service.WriteSectorsOnce(kHardDisk, 0, 0, 3, 1, other.data()), kStatusWriteProtected);
  EXPECT_EQ(service.ExtendedWriteSectors(kHardDisk, 5, 1, other.data()), kStatusWriteProtected);
  EXPECT_EQ(test::Content(path), before);
}

// The write loop with the system calls replaced: short writes and EINTR are
// continued until every byte is there, then one flush; a write that makes
// no progress or fails, and a flush that fails, answer with a status. The
// same for a write by CHS and by LBA.
TEST_F(ImageBackend, ShortWritesAndFailedFlushes) {
  struct Case {
    const char* name;
    // A script for the replaced pwrite: each call uses the next entry. In the first case 100 + 1 +
    // 500 bytes are taken, leaving 423, and the final 1024 is cut down to those.
    std::vector<ssize_t> pwrites;  // per call: bytes taken at most, or -errno
    std::vector<int> flushes;      // per call: 0 or -errno
    DiskStatus status;
    // Independent of the status: when the flush fails the bytes are already in the file, yet the
    // write must report failure.
    bool dataThere;                // the whole 1024 bytes in the file
  };
  const Case cases[] = {
      {"short writes and EINTR continued", {-EINTR, 100, 1, 500, -EINTR, 1024}, {0}, 0, true},
      {"flush interrupted, then done", {1024}, {-EINTR, -EINTR, 0}, 0, true},
      {"flush fails: a failed write", {1024}, {-EIO}, kStatusIoError, true},
      {"no progress", {100, 0}, {}, kStatusIoError, false},
      {"write error", {512, -EIO}, {}, kStatusIoError, false},
      {"read-only file system", {-EROFS}, {}, kStatusWriteProtected, false},
  };
  for (const bool extended : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (extended ? " (by LBA)" : ""));
      // Each case makes the image again under the same name, because those expecting incomplete
      // data would fail on bytes left by an earlier case.
      const std::string path = dir.File("disk.img");
      ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
      auto disk = Open(path);
      ASSERT_TRUE(disk);
      std::size_t writeCalls = 0, flushCalls = 0;
      disk->ReplaceWriteCalls(
          {[&](int fd, const void* data, std::size_t size, off_t offset) -> ssize_t {
             // Past the end of the script a call takes 0 bytes, so an unexpected extra write ends
             // as no progress instead of looping.
             const ssize_t step = writeCalls < c.pwrites.size() ? c.pwrites[writeCalls] : 0;
             ++writeCalls;
             if (step < 0) {
               // Mimics the system call convention of returning -1 with the reason in errno, which
               // the backend needs to tell EINTR, EROFS and EIO apart.
               errno = static_cast<int>(-step);
               return -1;
             }
             // Really writes the permitted part, so the file shows whether the loop continued from
             // the right position.
             return ::pwrite(fd, data, std::min(size, static_cast<std::size_t>(step)), offset);
           },
           [&](int fd) {
             const int answer = flushCalls < c.flushes.size() ? c.flushes[flushCalls] : -EIO;
             ++flushCalls;
             if (answer < 0) {
               errno = -answer;
               return -1;
             }
             return ::fdatasync(fd);
           }});
      const auto data = test::Pattern(1024, 7);
      // Cylinder 2, head 1, sector 3 as an LBA: 33 * 63 + 2 = 2081. Both forms of the write
      // therefore share one expected offset.
      const std::uint64_t lba = (2ull * 16 + 1) * 63 + 2;
      EXPECT_EQ(extended ? disk->ExtendedWrite(kHardDisk, lba, 2, data.data())
                         : disk->Write(kHardDisk, 1, 2, 3, 2, data.data()),
                c.status);
      EXPECT_EQ(writeCalls, c.pwrites.size()) << "every planned write call made, no more";
      // The cases with a failed write plan no flush, so this also checks that the backend does not
      // flush after an error.
      EXPECT_EQ(flushCalls, c.flushes.size()) << "one flush, after all bytes";
      const std::uint64_t offset = lba * 512;
      EXPECT_EQ(ReadAt(path, offset, data.size()) == data, c.dataThere);
    }
  }
}

// Writes made while flushes are held are flushed once, by Flush, which
// answers the failure of that flush; without held writes Flush flushes
// nothing, and after the hold each write flushes again.
TEST_F(ImageBackend, HeldWritesAreFlushedOnceByFlush) {
  for (const bool flushFails : {false, true}) {
    SCOPED_TRACE(flushFails ? "the flush fails" : "the flush succeeds");
    const std::string path = dir.File(flushFails ? "b.img" : "a.img");
    ASSERT_TRUE(test::MakeSparseFile(path, 64 * kMiB));
    auto disk = Open(path);
    ASSERT_TRUE(disk);
    int flushCalls = 0;
    disk->ReplaceWriteCalls({[](int fd, const void* data, std::size_t size, off_t offset) {
                               return ::pwrite(fd, data, size, offset);
                             },
                             [&](int fd) {
                               ++flushCalls;
                               if (flushFails) {
                                 errno = EIO;
                                 return -1;
                               }
                               return ::fdatasync(fd);
                             }});
    // Must be 0 even in the failing run, which it can be because the flush call is not reached.
    EXPECT_EQ(disk->Flush(kHardDisk), 0) << "nothing written: nothing to flush";
    EXPECT_EQ(flushCalls, 0);
    const auto data = test::Pattern(1024, 3);
    disk->HoldFlushes(true);
    // A held write answers 0 before its data has been flushed, so a caller learns of a flush
    // failure only from Flush.
    EXPECT_EQ(disk->Write(kHardDisk, 0, 0, 2, 1, data.data()), 0);
    EXPECT_EQ(disk->Write(kHardDisk, 0, 0, 3, 2, data.data()), 0);
    EXPECT_EQ(flushCalls, 0) << "held writes do not flush";
    EXPECT_EQ(disk->Flush(kHardDisk), flushFails ? kStatusIoError : 0);
    EXPECT_EQ(flushCalls, 1);
    // Nothing is pending at this point, and the counter below shows that ending the hold adds no
    // flush of its own.
    disk->HoldFlushes(false);
    EXPECT_EQ(disk->Write(kHardDisk, 0, 0, 1, 1, data.data()), flushFails ? kStatusIoError : 0);
    EXPECT_EQ(flushCalls, 2) << "after the hold a write flushes itself";
    // Byte 1024 is where the second held write, at sector 3, begins. Its data is in the file in
    // both runs, since a failed flush does not take it back.
    EXPECT_EQ(ReadAt(path, 1024, data.size()), data);
  }
}

// Failures of the backing store come back as a non-zero status: a
// descriptor that cannot be read (a directory) and one whose writes fail
// (/dev/full).
TEST(FileBackendErrors, IoErrorsAreReported) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string sub = dir.File("d");
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  const int dirFd = ::open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  // Built directly, without OpenDisk, with a made-up size of 10080 sectors. That lets the address
  // pass the range check, so the failure comes from reading the directory descriptor.
  FileDiskBackend unreadable(dirFd, DiskKind::Image, sub, 16 * 63 * 10, {10, 16, 63},
                             BiosMode::Modern, false);
  std::vector<std::uint8_t> buffer(512);
  EXPECT_EQ(unreadable.Read(kHardDisk, 0, 0, 1, 1, buffer.data()), kStatusIoError);

  const int fullFd = ::open("/dev/full", O_RDWR | O_CLOEXEC);
  // The read half has already run by now; the skip affects just the write half.
  if (fullFd < 0) GTEST_SKIP() << "no /dev/full";
  FileDiskBackend full(fullFd, DiskKind::Image, "/dev/full", 16 * 63 * 10, {10, 16, 63},
                       BiosMode::Modern, false);
  // The kernel answers writes to /dev/full with ENOSPC, which has to surface as the general I/O
  // error status.
  EXPECT_EQ(full.Write(kHardDisk, 0, 0, 1, 1, buffer.data()), kStatusIoError);
}

}  // namespace
}  // namespace varno
