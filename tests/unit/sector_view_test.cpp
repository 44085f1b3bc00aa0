// The typed view of sector 1 on a real sector: a partition table written by
// sfdisk with the boot-manager MBR laid over it as the installer does. Each
// field is read, then written alone, with its bytes checked and every byte
// outside it unchanged; sfdisk reads back a table written through the view.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "bootmgr/sector_view.h"
#include "trackops/track_plans.h"
#include "platform/processes.h"
#include "disk_test_files.h"

// A small disk image partitioned by sfdisk is the starting point of each test: its first 512 bytes
// are read into a vector, run through ComposeBootManagerMbr and then inspected through
// ConstSectorView or changed through SectorView. The views work on the vector's own bytes, so a
// write through one shows up in a plain byte comparison afterwards. Expected values come from the
// sfdisk script, from hand-computed bytes in a list of field records, or from sfdisk's own dump of
// the changed image. SfdiskImage::Make has to succeed before its sector or geometry is used, and
// the tests are skipped where sfdisk cannot be run.
extern char** environ;

namespace varno {
namespace {

namespace bm = bootmgr;
using Bytes = std::vector<std::uint8_t>;
using test::ScratchDir;

// The size must hold the highest partition used below, which starts at 20480 with 8192 sectors and
// so ends before 28672.
constexpr std::uint64_t kImageSectors = 32768;  // 16 MiB

// Runs a program with a file as its standard input; returns its exit code.
int RunWithInput(const std::vector<std::string>& args, const std::string& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The two opens take effect in the child only: the script becomes descriptor 0 and normal output
  // is dropped, while standard error stays inherited, so sfdisk's complaints still reach the test
  // log.
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which outlive the call. The cast is needed because
  // posix_spawnp takes non-const pointers, although it does not change the text.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // The argument list must end with a null pointer. An empty args would leave that null as the
  // program name, so callers pass at least one string.
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number instead of setting errno; zero means that a child exists
  // and must be waited for.
  if (started != 0) return -1;
  int status = 0;
  // A child killed by a signal has no exit code. It gives -1, which no real exit code (0 to 255)
  // can equal.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool HaveSfdisk() { return RunProcess({"sfdisk", "--version"}) == 0; }

// A 16 MiB image whose table sfdisk wrote; sector 1 as read from it.
struct SfdiskImage {
  // dir must stay declared before path, because members are initialised in that order and path's
  // initialiser calls dir.File.
  ScratchDir dir;
  std::string path = dir.File("disk.img");
  Bytes sector;

  // Each step needs the one before it, and the first failure returns false, so callers wrap the
  // call in ASSERT_TRUE.
  bool Make() {
    const std::string script = dir.File("table.sfdisk");
    std::FILE* f = std::fopen(script.c_str(), "w");
    if (!f) return false;
    // The first two partitions touch (2048 + 4096 = 6144), a gap runs from 8192 to 10240, and the
    // fourth entry stays unused. The types are hexadecimal.
    std::fputs("label: dos\n"
               "start=2048, size=4096, type=83, bootable\n"
               "start=6144, size=2048, type=7\n"
               "start=10240, size=6144, type=c\n",
               f);
    // Closing flushes the buffered script to the file; sfdisk would otherwise find it empty or cut
    // short.
    std::fclose(f);
    // The image needs its full size before sfdisk runs, since sfdisk checks the partitions against
    // the size it finds.
    if (!test::MakeSparseFile(path, kImageSectors * 512)) return false;
    // The image is an ordinary file, so sfdisk is told neither to test whether the disk is in use
    // nor to inform the kernel of the new partitions.
    if (RunWithInput({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", path}, script) != 0)
      return false;
    sector = test::ReadAt(path, 0, 512);
    return sector.size() == 512;
  }

  // Heads and sectors per track sfdisk used for the CHS fields.
  bool Geometry(int& heads, int& sectors) const {
    std::string out;
    if (RunProcess({"sfdisk", "-g", path}, &out) != 0) return false;
    // The match holds iterators into out, so out must stay unchanged until both numbers are
    // converted.
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"((\d+) heads, (\d+) sectors/track)")))
      return false;
    heads = std::stoi(m[1]);
    sectors = std::stoi(m[2]);
    return true;
  }
};

// Heads and sectors must not be zero. With 255 heads and 63 sectors, LBA 2048 gives cylinder 0,
// head 2048 / 63 = 32 and sector 2048 % 63 + 1 = 33; the 1 is added because CHS sectors count from
// 1.
bm::Chs ChsOf(std::uint64_t lba, int heads, int sectors) {
  return bm::Chs::Pack(static_cast<std::int64_t>(lba / (heads * sectors)),
                       static_cast<int>(lba / sectors % heads), static_cast<int>(lba % sectors + 1));
}

TEST(SectorView, ReadsTheTableSfdiskWroteAndTheTemplateFields) {
  if (!HaveSfdisk()) GTEST_SKIP() << "sfdisk not installed";
  SfdiskImage image;
  ASSERT_TRUE(image.Make());
  int heads = 0, sectors = 0;
  ASSERT_TRUE(image.Geometry(heads, sectors));

  struct Entry { std::uint8_t status, type; std::uint32_t start, count; };
  const Entry want[4] = {{0x80, 0x83, 2048, 4096}, {0, 0x07, 6144, 2048},
                         {0, 0x0C, 10240, 6144}, {0, 0, 0, 0}};
  // Run on the sector as sfdisk left it and again after the boot manager is laid over it, which
  // shows that composing the MBR keeps the partition table.
  auto checkTable = [&](bm::ConstSectorView v) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("entry " + std::to_string(i));
      EXPECT_EQ(v.Status(i), want[i].status);
      EXPECT_EQ(v.Type(i), want[i].type);
      EXPECT_EQ(v.StartLba(i), want[i].start);
      EXPECT_EQ(v.SectorCount(i), want[i].count);
      EXPECT_EQ(v.InUse(i), want[i].type != 0);
      EXPECT_EQ(v.IsActive(i), i == 0);
      // An unused entry has no last sector: 0 + 0 - 1 would wrap round to FFFFFFFFh.
      if (want[i].type == 0) continue;
      EXPECT_EQ(v.StartChs(i), ChsOf(want[i].start, heads, sectors));
      // The end CHS names the last sector inside the partition, so entry 0 ends at 2048 + 4096 - 1
      // = 6143.
      EXPECT_EQ(v.EndChs(i), ChsOf(want[i].start + want[i].count - 1, heads, sectors));
    }
  };

  const bm::ConstSectorView found(image.sector.data());
  checkTable(found);
  EXPECT_TRUE(found.HasBootSignature());
  EXPECT_FALSE(found.HasManagerSignature());
  EXPECT_FALSE(found.HasThisVersion());

  const Bytes installed = ComposeBootManagerMbr(image.sector.data());
  const bm::ConstSectorView mbr(installed.data());
  checkTable(mbr);
  EXPECT_TRUE(mbr.HasBootSignature());
  EXPECT_TRUE(mbr.HasManagerSignature());
  EXPECT_TRUE(mbr.HasThisVersion());
  EXPECT_EQ(mbr.OptionByte(), bm::kDefaultOptionByte);
  EXPECT_EQ(mbr.CountdownDigit(), '9');
  EXPECT_EQ(mbr.ModeByte(), 0);
  // Names come back with their padding, always 20 characters: here 15 letters and blanks plus 5
  // spaces.
  EXPECT_EQ(mbr.EntryName(0), "Erste Partition     ");
  EXPECT_EQ(mbr.EntryName(3), "Vierte Partition    ");
  for (int u = 0; u < 10; ++u) EXPECT_FALSE(mbr.UserInUse(u)) << u;

  // The older signature word one byte earlier still counts as installed.
  Bytes old = installed;
  // Exactly 13 characters are copied, without the terminating zero, so bytes 2 to 14 are replaced
  // and the rest of the sector stays.
  std::copy_n("VARNOTRK_V1.5", 13, old.begin() + 2);
  EXPECT_TRUE(bm::ConstSectorView(old.data()).HasManagerSignature());
  EXPECT_FALSE(bm::ConstSectorView(old.data()).HasThisVersion());
}

// One field: where it lies, how it is written, the bytes it must leave
// there and what reading it back gives.
struct Field {
  std::string what;
  std::uint32_t offset, length;
  // The view is passed by value, yet the write reaches the caller's sector because the copy refers
  // to the same bytes.
  std::function<void(bm::SectorView)> write;
  // Either exactly length bytes or empty; empty skips the byte comparison and leaves the proof to
  // reads.
  Bytes bytes;
  std::function<bool(bm::ConstSectorView)> reads;
};

// Low byte first, whatever the host's byte order: 01020304h becomes 04 03 02 01.
Bytes Le(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// XOR with B5h turns a space (20h) into 95h, so the padding is masked too. Applying it twice gives
// the text back.
Bytes Masked(const std::string& text) {
  Bytes b;
  for (char c : text) b.push_back(static_cast<std::uint8_t>(c) ^ 0xB5);
  return b;
}

// The lambdas run after this function has returned, so those that use loop variables must capture
// them by value.
std::vector<Field> Fields() {
  std::vector<Field> f;
  for (int i = 0; i < 4; ++i) {
    const std::string e = "entry " + std::to_string(i) + " ";
    const std::uint32_t at = bm::PartitionEntry(i);
    // 11h, 22h, 33h and 44h: a different value for each entry, so reading or writing the wrong one
    // shows.
    const auto n = static_cast<std::uint8_t>(0x11 * (i + 1));
    // The start uses the largest cylinder and sector that fit: 1023 fills the low cylinder byte
    // and both high bits, and 63 fills the six sector bits, hence FFh twice.
    const bm::Chs start = bm::Chs::Pack(1023, 254, 63), end = bm::Chs::Pack(777, 3, 9);
    f.push_back({e + "status", at + bm::kPartStatus, 1, [=](bm::SectorView v) { v.SetStatus(i, n); },
                 {n}, [=](bm::ConstSectorView v) { return v.Status(i) == n; }});
    f.push_back({e + "type", at + bm::kPartType, 1, [=](bm::SectorView v) { v.SetType(i, n); },
                 {n}, [=](bm::ConstSectorView v) { return v.Type(i) == n; }});
    f.push_back({e + "start CHS", at + bm::kPartStartHead, 3,
                 [=](bm::SectorView v) { v.SetStartChs(i, start); }, {254, 0xFF, 0xFF},
                 [=](bm::ConstSectorView v) { return v.StartChs(i) == start; }});
    // 777 = 309h: bits 8-9 (11b) go to bits 6-7 of the sector byte.
    f.push_back({e + "end CHS", at + bm::kPartEndHead, 3,
                 [=](bm::SectorView v) { v.SetEndChs(i, end); }, {3, 0xC9, 0x09},
                 [=](bm::ConstSectorView v) {
                   // The parts are read one by one instead of comparing with end, so the unpacking
                   // is checked against plain numbers.
                   return v.EndChs(i).Cylinder() == 777 && v.EndChs(i).Head() == 3 &&
                          v.EndChs(i).Sector() == 9;
                 }});
    // All four bytes differ, which exposes a wrong byte order, and the set top bit of the LBA
    // exposes a signed read.
    const std::uint32_t lba = 0xFEDCBA98u - i, count = 0x01020304u + i;
    f.push_back({e + "start LBA", at + bm::kPartStartLba, 4,
                 [=](bm::SectorView v) { v.SetStartLba(i, lba); }, Le(lba),
                 [=](bm::ConstSectorView v) { return v.StartLba(i) == lba; }});
    f.push_back({e + "sector count", at + bm::kPartSectorCount, 4,
                 [=](bm::SectorView v) { v.SetSectorCount(i, count); }, Le(count),
                 [=](bm::ConstSectorView v) { return v.SectorCount(i) == count; }});
    f.push_back({e + "cleared", at, 16, [=](bm::SectorView v) { v.ClearEntry(i); }, Bytes(16, 0),
                 [=](bm::ConstSectorView v) { return !v.InUse(i) && v.StartLba(i) == 0; }});
    const std::string name = "Name " + std::to_string(i);
    Bytes padded(name.begin(), name.end());
    // "Name 0" has 6 characters and gets 14 spaces.
    padded.resize(20, ' ');
    f.push_back({e + "name", bm::EntryNameText(i), 20,
                 [=](bm::SectorView v) { v.SetEntryName(i, name); }, padded,
                 [=](bm::ConstSectorView v) {
                   return v.EntryName(i) == std::string(padded.begin(), padded.end());
                 }});
  }
  f.push_back({"name cut to 20", bm::EntryNameText(1), 20,
               [](bm::SectorView v) { v.SetEntryName(1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"); },
               Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                     'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'},
               [](bm::ConstSectorView v) { return v.EntryName(1) == "ABCDEFGHIJKLMNOPQRST"; }});
  f.push_back({"option byte", bm::kMbrOptionByte, 1, [](bm::SectorView v) { v.SetOptionByte(0x5A); },
               {0x5A}, [](bm::ConstSectorView v) { return v.OptionByte() == 0x5A; }});
  f.push_back({"countdown digit", bm::kMbrCountdownDigit, 1,
               [](bm::SectorView v) { v.SetCountdownDigit('3'); }, {'3'},
               [](bm::ConstSectorView v) { return v.CountdownDigit() == '3'; }});
  f.push_back({"mode byte", bm::kMbrModeByte, 1, [](bm::SectorView v) { v.SetModeByte(0x03); },
               {0x03}, [](bm::ConstSectorView v) { return v.ModeByte() == 0x03; }});
  // The first and the last of the ten records, to catch a wrong record stride. A record is 8
  // masked name bytes, 6 masked password bytes and 1 rights byte stored as it is, 15 in all.
  for (int u : {0, 9}) {
    Bytes record = Masked("ADMIN   ");
    const Bytes password = Masked("geh   ");
    record.insert(record.end(), password.begin(), password.end());
    record.push_back(0xC1);
    f.push_back({"user " + std::to_string(u), bm::UserRecord(u), 15,
                 [=](bm::SectorView v) { v.SetUser(u, "ADMIN", "geh", 0xC1); }, record,
                 [=](bm::ConstSectorView v) {
                   // UserStoredBytes gives the 14 name and password bytes still masked, so the
                   // rights byte is left off the expected record.
                   return v.UserName(u) == "ADMIN   " && v.UserPassword(u) == "geh   " &&
                          v.UserRights(u) == 0xC1 && v.UserInUse(u) &&
                          v.UserStoredBytes(u) == std::string(record.begin(), record.end() - 1);
                 }});
  }
  f.push_back({"user name and password cut", bm::UserRecord(4), 15,
               [](bm::SectorView v) { v.SetUser(4, "LONGUSERNAME", "1234567", 0x80); },
               [] {
                 // The name is cut to 8 characters and the password to 6, which leaves no padding
                 // between them.
                 Bytes b = Masked("LONGUSER123456");
                 b.push_back(0x80);
                 return b;
               }(),
               [](bm::ConstSectorView v) {
                 return v.UserName(4) == "LONGUSER" && v.UserPassword(4) == "123456";
               }});
  f.push_back({"boot signature", bm::kMbrBootSignature, 2,
               [](bm::SectorView v) { v.SetBootSignature(); }, {0x55, 0xAA},
               [](bm::ConstSectorView v) { return v.HasBootSignature(); }});
  // The 48 bytes run from entry 0 through entry 2. With no byte list, the exchanged types 0Ch and
  // 83h show the swap.
  f.push_back({"entries 0 and 2 swapped", bm::PartitionEntry(0), 48,
               [](bm::SectorView v) { v.SwapEntries(0, 2); }, {},
               [](bm::ConstSectorView v) { return v.Type(0) == 0x0C && v.Type(2) == 0x83; }});
  return f;
}

TEST(SectorView, EachFieldWritesItsBytesAndNoOther) {
  if (!HaveSfdisk()) GTEST_SKIP() << "sfdisk not installed";
  SfdiskImage image;
  ASSERT_TRUE(image.Make());
  Bytes base = ComposeBootManagerMbr(image.sector.data());
  // A signature to write over: garbage in its two bytes.
  base[bm::kMbrBootSignature] = 0x12;
  base[bm::kMbrBootSignature + 1] = 0x34;

  for (const Field& field : Fields()) {
    SCOPED_TRACE(field.what);
    // Each field starts from a fresh copy, so an earlier write can neither hide nor cause a
    // difference.
    Bytes s = base;
    field.write(bm::SectorView(s.data()));
    EXPECT_TRUE(field.reads(bm::ConstSectorView(s.data())));
    if (!field.bytes.empty()) {
      // The lengths must agree first, or the comparison below would cover a different range than
      // the one left out of the loop after it.
      ASSERT_EQ(field.bytes.size(), field.length);
      EXPECT_EQ(Bytes(s.begin() + field.offset, s.begin() + field.offset + field.length),
                field.bytes);
    }
    for (std::uint32_t k = 0; k < s.size(); ++k) {
      if (k >= field.offset && k < field.offset + field.length) continue;
      // ASSERT stops at the first stray byte; a write that shifts the sector would otherwise
      // report hundreds of them.
      ASSERT_EQ(s[k], base[k]) << "byte " << k << " outside the field changed";
    }
  }
}

TEST(SectorView, SfdiskReadsATableWrittenThroughTheView) {
  if (!HaveSfdisk()) GTEST_SKIP() << "sfdisk not installed";
  SfdiskImage image;
  ASSERT_TRUE(image.Make());
  Bytes s = ComposeBootManagerMbr(image.sector.data());
  const bm::SectorView v(s.data());
  // The swap comes first, because the later indices mean the new positions: entry 2 is now the 83h
  // partition, which brought its active flag along and loses it on the next line.
  v.SwapEntries(0, 2);   // 0Ch first, 83h third
  v.SetStatus(2, 0);
  v.SetStatus(1, bm::kPartActive);
  v.SetType(3, 0x82);
  v.SetStartLba(3, 20480);
  v.SetSectorCount(3, 8192);
  v.SetType(1, 0x17);    // hidden NTFS
  ASSERT_TRUE(test::WriteAt(image.path, 0, s));

  std::string dump;
  ASSERT_EQ(RunProcess({"sfdisk", "--dump", image.path}, &dump), 0);
  std::vector<std::string> lines;
  // Spaces after the equals sign are allowed for because sfdisk aligns its columns. The fourth
  // group matches only on a bootable entry and becomes the trailing star.
  const std::regex entry(R"(: start=\s*(\d+), size=\s*(\d+), type=(\w+)(, bootable)?)");
  for (std::sregex_iterator it(dump.begin(), dump.end(), entry), end; it != end; ++it)
    lines.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() +
                    ((*it)[4].matched ? " *" : ""));
  // The lines follow the order of the table entries, not of the disk, so the partition at 10240
  // comes first after the swap.
  EXPECT_EQ(lines, (std::vector<std::string>{"10240 6144 c", "6144 2048 17 *", "2048 4096 83",
                                             "20480 8192 82"}))
      << dump;
}

}  // namespace
}  // namespace varno
