// The boot code under random sector-1 contents: for a few hundred seeded
// variants of the configuration, names, user table and partition table
// (the call, the loader stub, the signature, the buffer segment and 55h AAh
// kept, so that the boot manager runs) the boot from 7C00h is watched
// instruction by instruction and write by write. The code must stay inside
// its images, the copied driver and the BIOS; it must write only into its
// documented areas; and with a few keys (Enter, Escape, a login, cursor
// down) it must arrive at the menu, the login, a start or the message box of
// a refused start, without running away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "boot_fixture.h"
#include "boot_watch.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "bootmgr_symbols.h"

namespace varno::boottest {
namespace {

namespace bm = bootmgr;
namespace sym = bootmgr::symbols;

constexpr int kVariants = 300;

// A sector 1 built from the installed one with random fields.
struct Variant {
  std::mt19937 rng;
  explicit Variant(unsigned seed) : rng(seed) {}
  unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Below(256)); }
  bool OneIn(unsigned n) { return Below(n) == 0; }

  std::string Text(int max_len) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(Below(max_len + 1), ' ');
    for (char& c : s) c = kChars[Below(sizeof kChars - 1)];
    return s;
  }
};

using watch::Outcome;
using watch::User;

// Writes the random fields into sector 1 of `disk`; returns the users that
// a login can name (rights bit 7 set, name and password of plain letters).
std::vector<User> Randomise(Variant& v, DiskDrive& disk) {
  auto s1 = disk.Sector(0);
  s1[bm::kMbrOptionByte] = v.Byte();
  s1[bm::kMbrModeByte] = v.OneIn(2) ? v.Byte() : v.Byte() & ~bm::kModeMultiUser;
  s1[bm::kMbrCountdownDigit] = v.OneIn(3) ? v.Byte() : static_cast<std::uint8_t>('0' + v.Below(10));
  for (std::uint32_t i = 0; i < bm::kMbrReserved1Length; ++i) s1[bm::kMbrReserved1 + i] = v.Byte();
  for (std::uint32_t i = 0; i < bm::kMbrReserved2Length; ++i) s1[bm::kMbrReserved2 + i] = v.Byte();
  for (std::uint32_t i = 0; i < bm::kMbrKeptLength; ++i) s1[bm::kMbrKept + i] = v.Byte();

  // entry names: mostly text in the 20 characters, sometimes the whole
  // record (attribute and end byte too) random
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t rec = bm::EntryNameRecord(i);
    if (v.OneIn(4)) {
      for (std::uint32_t b = 0; b < bm::kEntryNameRecordSize; ++b) s1[rec + b] = v.Byte();
    } else {
      for (std::uint32_t b = 0; b < bm::kEntryNameTextLength; ++b)
        s1[bm::EntryNameText(i) + b] = v.OneIn(3) ? v.Byte() : static_cast<std::uint8_t>(' ' + v.Below(95));
    }
  }

  // users: stored ones, garbage records, empty ones
  std::vector<User> users;
  for (int u = 0; u < static_cast<int>(bm::kUserCount); ++u) {
    const std::uint32_t rec = bm::UserRecord(u);
    switch (v.Below(3)) {
      case 0: {
        User user{v.Text(8), v.Text(6), static_cast<std::uint8_t>(v.Byte() | bm::kRightInUse)};
        if (user.name.empty()) user.name.push_back('x');  // (not = "x": GCC 12 -Wrestrict)
        AddUser(disk, u, user.name, user.password, user.rights);
        users.push_back(user);
        break;
      }
      case 1:
        for (std::uint32_t b = 0; b < bm::kUserRecordSize; ++b) s1[rec + b] = v.Byte();
        break;
      default: break;  // as installed
    }
  }

  // partition table: plausible entries with a boot sector behind them,
  // entries pointing outside the disk or at an unsigned sector, garbage
  static const std::uint8_t kTypes[] = {0x00, 0x01, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0x0F,
                                        0x11, 0x14, 0x16, 0x17, 0x1B, 0x1C, 0x1E, 0x83, 0x82, 0xEE};
  const auto sectors = static_cast<std::uint32_t>(disk.SectorCount());
  const bm::SectorView table(s1.data());
  for (int i = 0; i < 4; ++i) {
    std::uint8_t* e = s1.data() + bm::PartitionEntry(i);
    const unsigned kind = v.Below(6);
    if (kind == 0) {
      for (std::uint32_t b = 0; b < bm::kPartitionEntrySize; ++b) e[b] = v.Byte();
      continue;
    }
    if (kind == 1) {
      table.ClearEntry(i);
      continue;
    }
    std::uint32_t lba = kind == 2 ? 0x01000000u + v.Below(0x7FFFFFFF)  // beyond the disk
                                  : 17 + v.Below(sectors - 17);
    const std::uint8_t type = kTypes[v.Below(sizeof kTypes)];
    const std::uint8_t status = v.OneIn(3) ? bm::kPartActive : v.OneIn(4) ? v.Byte() : 0;
    auto chs = ChsFields(disk, lba < sectors ? lba : sectors - 1);
    if (v.OneIn(5)) chs = {v.Byte(), v.Byte(), v.Byte()};
    table.SetStatus(i, status);
    table.SetStartChs(i, {chs[0], chs[1], chs[2]});
    table.SetType(i, type);
    table.SetStartLba(i, lba);
    std::uint32_t count = 0;
    for (int b = 0; b < 4; ++b) count |= std::uint32_t{v.Byte()} << (8 * b);
    table.SetSectorCount(i, count);
    if (lba < sectors) {
      auto target = disk.Sector(lba);
      if (kind == 3) {
        std::fill(target.begin(), target.end(), std::uint8_t{0});  // no 55h AAh
      } else if (type == 0x05 || type == 0x0F) {
        // an extended table: its first entry is a logical drive behind it
        std::fill(target.begin(), target.end(), std::uint8_t{0});
        const bm::SectorView extended(target.data());
        const std::uint32_t rel = v.OneIn(3) ? v.Byte() : 63;
        extended.SetType(0, 0x06);
        extended.SetStartLba(0, rel);
        extended.SetBootSignature();
        if (lba + rel < sectors) {
          const auto marker = MarkerSector(i + 1);
          std::copy(marker.begin(), marker.end(), disk.Sector(lba + rel).begin());
        }
      } else {
        const auto marker = MarkerSector(i + 1);
        std::copy(marker.begin(), marker.end(), target.begin());
      }
    }
  }
  return users;
}

Outcome RunVariant(unsigned seed) {
  Variant v(seed);
  EmbeddedPc pc;
  ComposeBootTrack(pc.hard_disk, DefaultTable());
  const std::vector<User> users = Randomise(v, pc.hard_disk);
  if (v.OneIn(10)) {
    pc.video.mono_adapter = true;
    pc.SetByte(bm::kBdaVideoMode, 7);
  }
  if (v.OneIn(10)) {
    pc.plug.attached = true;
    pc.plug.lines = static_cast<std::uint8_t>(v.Below(16));
  }
  if (v.OneIn(8)) pc.disk_bios.extensions = false;

  return watch::WatchBoot(pc, users, seed);
}

TEST(RandomSector1, StaysInsideItsAreasAndReachesMenuLoginOrStart) {
  int failed = 0, starts = 0, logins = 0, menus = 0, boxes = 0, drivers = 0;
  for (unsigned seed = 1; seed <= kVariants; ++seed) {
    const Outcome o = RunVariant(seed);
    starts += o.summary.find("start") != std::string::npos;
    logins += o.summary.find("login") != std::string::npos;
    menus += o.summary.find("menu") != std::string::npos;
    boxes += o.summary.find("box") != std::string::npos;
    drivers += o.summary.find("driver") != std::string::npos;
    if (o.faults.empty()) continue;
    ++failed;
    if (failed <= 5) {
      std::string all;
      for (const auto& f : o.faults) all += f + "\n";
      ADD_FAILURE() << "seed " << seed << " (" << o.summary << "):\n" << all;
    }
  }
  EXPECT_EQ(failed, 0) << "variants with a fault";
  std::printf(
      "%d variants: %d reached a start, %d the login, %d the menu, %d a message box; "
      "the driver ran in %d\n",
      kVariants, starts, logins, menus, boxes, drivers);
  // the variants cover the three destinations, not just one of them
  EXPECT_GT(starts, kVariants / 10);
  EXPECT_GT(logins, kVariants / 10);
  EXPECT_GT(menus, kVariants / 10);
  EXPECT_GT(drivers, kVariants / 10);
}

}  // namespace
}  // namespace varno::boottest
