// How far a boot track gets in the embedded PC without keys, as the listing
// reports it: the menu, the login, or nothing with the reason; always
// behind a copy-on-write view that leaves the disk as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "boot_disk.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "pcemu/boot_run.h"
#include "platform/disk_backends.h"

namespace varno::boottest {
namespace {

namespace bm = bootmgr;

struct Disk {
  DiskDrive bytes = DiskDrive::HardDisk();
  std::set<std::uint64_t> unreadable;
  int reads = 0;

  PcDisk View() {
    PcDisk d;
    d.read = [this](std::uint64_t lba, std::uint8_t* sector) {
      ++reads;
      if (unreadable.count(lba)) return false;
      std::copy_n(bytes.Sector(lba).begin(), 512, sector);
      return true;
    };
    d.sectors = bytes.SectorCount();
    d.cylinders = bytes.cylinders;
    d.heads = bytes.heads;
    d.sectorsPerTrack = bytes.sectors;
    return d;
  }
};

TEST(BootCheck, ReachesTheMenuOrTheLogin) {
  struct Case {
    const char* what;
    Config config;
    Reaches reaches;
  };
  Config multi;
  multi.mode = bm::kModeMultiUser;
  Config pause;
  pause.options = bm::kOptStartPause | bm::kOptAutoSelect;
  Config effects;
  effects.options = bm::kOptGraphicEffects | bm::kOptGermanKeyboard | bm::kOptBeep;
  const Case cases[] = {
      {"single user", Config{}, Reaches::kMenu},
      {"several users", multi, Reaches::kLogin},
      {"start pause", pause, Reaches::kMenu},
      {"effects and the keyboard driver", effects, Reaches::kMenu},
  };
  for (const Case& c : cases) {
    Disk disk;
    ComposeBootTrack(disk.bytes, DefaultTable(), c.config);
    const BootCheck check = CheckBoot(disk.View());
    EXPECT_EQ(ReachesName(check.reaches), std::string(ReachesName(c.reaches))) << c.what << ": "
                                                                               << check.reason;
    EXPECT_EQ(check.reason, "") << c.what;
    EXPECT_GT(check.instructions, 1000u) << c.what;
  }
}

// The PC writes into its copy-on-write view only: a start writes the table
// back (entry 2 active), the PC reads that back, the disk keeps its bytes.
TEST(BootCheck, WhatTheBootCodeWritesStaysInThePc) {
  Disk disk;
  ComposeBootTrack(disk.bytes, DefaultTable());
  const std::vector<std::uint8_t> before = disk.bytes.bytes;
  std::unique_ptr<EmbeddedPc> pc = MakePc(disk.View());
  pc->PushKeys({keys::Char('2'), keys::kEnter});
  ASSERT_EQ(pc->Boot(), Stop::kHandOver) << pc->Dump();
  EXPECT_EQ(MarkerAt(*pc, 0x7C00), "PBS2");
  EXPECT_TRUE(pc->hard_disk.written.count(0));
  EXPECT_TRUE(bm::ConstSectorView(pc->hard_disk.Sector(0).data()).IsActive(1));
  EXPECT_FALSE(bm::ConstSectorView(disk.bytes.Sector(0).data()).IsActive(1));
  EXPECT_EQ(disk.bytes.bytes, before);
  const HandOver h = ReadHandOver(*pc);
  EXPECT_EQ(h.entry, 2);
  EXPECT_TRUE(h.sector1Written);
  EXPECT_EQ(h.drive, 0x80);
}

TEST(BootCheck, ADamagedTrackReachesNothingAndSaysWhy) {
  // The main image (sectors 11-17) random: never a menu, always a reason.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    Disk disk;
    ComposeBootTrack(disk.bytes, DefaultTable());
    std::mt19937 rng(seed);
    for (unsigned s = bm::kSectorMainImage; s < bm::kSectorMainImage + bm::kMainImageSectors; ++s)
      for (std::uint8_t& b : disk.bytes.Sector(s - 1)) b = static_cast<std::uint8_t>(rng());
    const BootCheck check = CheckBoot(disk.View());
    EXPECT_NE(check.reaches, Reaches::kMenu) << seed;
    EXPECT_NE(check.reaches, Reaches::kLogin) << seed;
    if (check.reaches == Reaches::kNothing) {
      EXPECT_FALSE(check.reason.empty()) << seed;
    }
  }
  // A main image that cannot be read.
  Disk unreadable;
  ComposeBootTrack(unreadable.bytes, DefaultTable());
  unreadable.unreadable.insert(bm::kSectorMainImage - 1);
  const BootCheck read = CheckBoot(unreadable.View());
  EXPECT_EQ(read.reaches, Reaches::kNothing);
  EXPECT_NE(read.reason, "") << read.reason;
  // Code that only loops, in the main image or in sector 1 (whose jump to
  // itself is no start: no boot sector was read), and code that works
  // without end: bounded by the PC's clock and by instructions, each with
  // its reason.
  struct Loop {
    const char* what;
    unsigned sector;  // 1-based
    std::vector<std::uint8_t> code;
    CheckLimits limits;
    const char* reason;
  };
  CheckLimits few;
  few.instructions = 200000;
  few.ticks = 1u << 30;
  const Loop loops[] = {
      {"main image: jmp $", bm::kSectorMainImage, {0xEB, 0xFE}, {},
       "the boot code loops at 0B000h for good (a hang)"},
      {"sector 1: jmp $", bm::kSectorBootMbr, {0xEB, 0xFE}, {},
       "the boot code loops at 07C00h for good (a hang)"},
      {"main image: inc ax; jmp short $-1", bm::kSectorMainImage, {0x40, 0xEB, 0xFD}, {},
       "no menu or login within 1092 ticks of the clock (a hang)"},
      {"the same, fewer instructions", bm::kSectorMainImage, {0x40, 0xEB, 0xFD}, few,
       "no menu or login within 200000 instructions (a hang)"},
  };
  for (const Loop& l : loops) {
    Disk loop;
    ComposeBootTrack(loop.bytes, DefaultTable());
    std::copy(l.code.begin(), l.code.end(), loop.bytes.Sector(l.sector - 1).begin());
    ASSERT_TRUE(bm::ConstSectorView(loop.bytes.Sector(0).data()).HasManagerSignature()) << l.what;
    const BootCheck hang = CheckBoot(loop.View(), l.limits);
    EXPECT_EQ(hang.reaches, Reaches::kNothing) << l.what;
    EXPECT_EQ(hang.reason, l.reason) << l.what;
  }
}

TEST(BootCheck, OnlyTheSectorsTheBootCodeTouchesAreRead) {
  Disk disk;
  ComposeBootTrack(disk.bytes, DefaultTable());
  CheckBoot(disk.View());
  // The track and nothing of the partitions: the disk may be large.
  EXPECT_GT(disk.reads, 0);
  EXPECT_LE(disk.reads, static_cast<int>(bm::kBootTrackSectors) + 2);
}

// An opened image as the preview and the listing hand it to the PC: every
// sector read through the disk service, by LBA with the extensions, by CHS
// of the disk's geometry without them (and then not beyond cylinder 1023).
TEST(BootCheck, AnOpenedDiskIsReadThroughTheDiskService) {
  DiskDrive bytes = DiskDrive::HardDisk();
  ComposeBootTrack(bytes, DefaultTable());
  // every empty sector says which it is, so that a sector read from the
  // wrong place shows
  for (std::uint64_t lba = 0; lba < bytes.SectorCount(); ++lba) {
    const auto sector = bytes.Sector(lba);
    if (std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0; }))
      std::memcpy(sector.data(), &lba, sizeof lba);
  }
  char path[] = "/tmp/varno-pcdisk-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.bytes.data(), bytes.bytes.size()),
            static_cast<ssize_t>(bytes.bytes.size()));
  struct Case {
    BiosMode mode;
    DiskGeometry geometry;
    std::vector<std::uint64_t> readable, unreadable;
  };
  const Case cases[] = {
      {BiosMode::Modern, {64, 16, 63}, {0, 16, 1008 + 63 * 3 + 5, 64511}, {64512}},
      {BiosMode::NoExtensions, {64, 16, 63}, {0, 16, 1008 + 63 * 3 + 5, 64511}, {64512}},
      {BiosMode::Outdated, {64, 16, 63}, {0, 1008 + 63 * 3 + 5}, {}},
      // one sector a cylinder: CHS reaches LBA 1023 and no further
      {BiosMode::NoExtensions, {1024, 1, 1}, {0, 700, 1023}, {1024, 64511}},
      {BiosMode::Modern, {1024, 1, 1}, {1023, 1024, 64511}, {}},
  };
  for (const Case& c : cases) {
    const std::string what = "mode " + std::to_string(static_cast<int>(c.mode)) + ", " +
                             std::to_string(c.geometry.Heads) + " heads";
    FileDiskBackend backend(::dup(fd), DiskKind::Image, path, bytes.SectorCount(), c.geometry,
                            c.mode, true);
    const PcDisk disk = PcDiskOf(backend);
    EXPECT_EQ(disk.extensions, c.mode != BiosMode::NoExtensions) << what;
    EXPECT_EQ(disk.sectors, bytes.SectorCount()) << what;
    std::array<std::uint8_t, 512> sector{};
    for (std::uint64_t lba : c.readable) {
      ASSERT_TRUE(disk.read(lba, sector.data())) << what << ": LBA " << lba;
      EXPECT_TRUE(std::equal(sector.begin(), sector.end(), bytes.Sector(lba).begin()))
          << what << ": LBA " << lba;
    }
    for (std::uint64_t lba : c.unreadable) EXPECT_FALSE(disk.read(lba, sector.data())) << what;
    if (c.geometry.Heads == 16) {
      const BootCheck check = CheckBoot(disk);
      EXPECT_EQ(check.reaches, Reaches::kMenu) << what << ": " << check.reason;
    }
  }
  ::close(fd);
  std::remove(path);
}

}  // namespace
}  // namespace varno::boottest
