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
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "bootmgr_symbols.h"

namespace varno::boottest {
namespace {

namespace bm = bootmgr;
namespace sym = bootmgr::symbols;

constexpr int kVariants = 300;
constexpr int kSteps = 10;                       // key presses per variant at most
constexpr std::uint64_t kInstructionBudget = 30'000'000;  // per variant

struct Range {
  std::uint32_t from, to;  // [from, to)
  bool Holds(std::uint32_t at, int size) const { return at >= from && at + size <= to; }
};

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

struct User {
  std::string name, password;
  std::uint8_t rights;
};

// Writes the random fields into sector 1 of `disk`; returns the users that
// a login can name (rights bit 7 set, name and password of plain letters).
std::vector<User> Randomise(Variant& v, FakeDisk& disk) {
  auto s1 = disk.Sector(0);
  s1[bm::kMbrOptionByte] = v.Byte();
  s1[bm::kMbrModeByte] = v.OneIn(2) ? v.Byte() : v.Byte() & ~bm::kModeMultiUser;
  s1[bm::kMbrCountdownDigit] = v.OneIn(3) ? v.Byte() : static_cast<std::uint8_t>('0' + v.Below(10));
  for (std::uint32_t i = 0; i < bm::kMbrReserved1Length; ++i) s1[bm::kMbrReserved1 + i] = v.Byte();
  for (std::uint32_t i = 0; i < bm::kMbrReserved2Length; ++i) s1[bm::kMbrReserved2 + i] = v.Byte();
  for (std::uint32_t i = 0; i < bm::kMbrFillerLength + bm::kMbrKeptLength; ++i)
    s1[bm::kMbrFiller + i] = v.Byte();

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
        if (user.name.empty()) user.name = "x";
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
  for (int i = 0; i < 4; ++i) {
    std::uint8_t* e = s1.data() + bm::PartitionEntry(i);
    const unsigned kind = v.Below(6);
    if (kind == 0) {
      for (std::uint32_t b = 0; b < bm::kPartitionEntrySize; ++b) e[b] = v.Byte();
      continue;
    }
    if (kind == 1) {
      for (std::uint32_t b = 0; b < bm::kPartitionEntrySize; ++b) e[b] = 0;
      continue;
    }
    std::uint32_t lba = kind == 2 ? 0x01000000u + v.Below(0x7FFFFFFF)  // beyond the disk
                                  : 17 + v.Below(sectors - 17);
    const std::uint8_t type = kTypes[v.Below(sizeof kTypes)];
    const std::uint8_t status = v.OneIn(3) ? bm::kPartActive : v.OneIn(4) ? v.Byte() : 0;
    auto chs = ChsFields(disk, lba < sectors ? lba : sectors - 1);
    if (v.OneIn(5)) chs = {v.Byte(), v.Byte(), v.Byte()};
    e[bm::kPartStatus] = status;
    e[bm::kPartStartHead] = chs[0];
    e[bm::kPartStartSectorCyl] = chs[1];
    e[bm::kPartStartSectorCyl + 1] = chs[2];
    e[bm::kPartType] = type;
    for (int b = 0; b < 4; ++b) {
      e[bm::kPartStartLba + b] = static_cast<std::uint8_t>(lba >> (8 * b));
      e[bm::kPartSectorCount + b] = v.Byte();
    }
    if (lba < sectors) {
      auto target = disk.Sector(lba);
      if (kind == 3) {
        std::fill(target.begin(), target.end(), std::uint8_t{0});  // no 55h AAh
      } else if (type == 0x05 || type == 0x0F) {
        // an extended table: its first entry is a logical drive behind it
        std::fill(target.begin(), target.end(), std::uint8_t{0});
        std::uint8_t* l = target.data() + bm::kMbrPartitionTable;
        const std::uint32_t rel = v.OneIn(3) ? v.Byte() : 63;
        l[bm::kPartType] = 0x06;
        for (int b = 0; b < 4; ++b) l[bm::kPartStartLba + b] = static_cast<std::uint8_t>(rel >> (8 * b));
        target[bm::kMbrBootSignature] = 0x55;
        target[bm::kMbrBootSignature + 1] = 0xAA;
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

enum class Phase { kStartUp, kLogin, kMenu, kBox };

struct Watch {
  std::vector<std::string> faults;
  Phase phase = Phase::kStartUp;
  bool reached_login = false, reached_menu = false, reached_box = false, handed_over = false;
  std::uint32_t entry_sp_slot = 0;
  long driver_instructions = 0;  // executed in the driver's kilobyte

  void Fault(const char* what, std::uint32_t at, int size, const FakePc& pc) {
    if (faults.size() >= 5) return;
    char line[160];
    std::snprintf(line, sizeof line, "%s at %05X (%d bytes), code at %05X", what, at, size,
                  pc.Linear());
    faults.emplace_back(line);
  }
};

// where the driver is, when it is installed
std::optional<Range> DriverKilobyte(const FakePc& pc) {
  const std::uint16_t segment = pc.Word(bm::kWorkKbdSegment);
  if (segment == 0) return std::nullopt;
  return Range{segment * 16u, segment * 16u + 1024};
}

// 0: in the images or the BIOS stubs, 1: in the driver's kilobyte, -1: elsewhere
int CodeArea(const FakePc& pc, std::uint32_t at) {
  static const Range kAreas[] = {
      {bm::kAddrBootMbr, bm::kAddrBootMbr + 512},
      {bm::kAddrMbrCopy, bm::kAddrMbrCopy + 512},
      {bm::kAddrMainImage, bm::kAddrMainImage + bm::kMainImageMaxSize},
      {0xF0000, 0xF0100},  // the BIOS's service stubs
  };
  for (const Range& r : kAreas)
    if (r.Holds(at, 1)) return 0;
  const auto driver = DriverKilobyte(pc);
  return driver && driver->Holds(at, 1) ? 1 : -1;
}

bool MayWrite(const FakePc& pc, std::uint32_t at, int size, const Watch& w) {
  static const Range kAreas[] = {
      {bm::kStackTop - 0x400, bm::kStackTop},                 // the boot stack
      {bm::kAddrMbrCopy, bm::kAddrMbrCopy + 512},
      {bm::kAddrBootMbr, bm::kAddrBootMbr + 512},
      {bm::kAddrSectorBuffer, bm::kAddrSectorBuffer + 512},
      {sym::kMain_ext_flag, sym::kMain_txt_loading},          // the image's variables
      {bm::kAddrWorkArea, bm::kAddrWorkArea + bm::kWorkAreaSize},
      {bm::kAddrScreenBlock, bm::kAddrScreenBlock + bm::kScreenBlockPaddedSize},
      {bm::kAddrSavedScreen, bm::kAddrSavedScreen + bm::kScreenBytes},
      {bm::kSegColourText * 16u, bm::kSegColourText * 16u + 2 * bm::kScreenClearCells},
      {bm::kSegMonoText * 16u, bm::kSegMonoText * 16u + 2 * bm::kScreenClearCells},
      {bm::kBdaBaseMemory, bm::kBdaBaseMemory + 2},
      {bm::kBdaShiftFlags, bm::kBdaShiftFlags + 2},           // 0417h, 0418h
      {0x041A, 0x043E},                                       // keyboard buffer head, tail, words
      {0x0496, 0x0497},                                       // keyboard state
      {bm::kBdaWarmStart, bm::kBdaWarmStart + 2},
  };
  for (const Range& r : kAreas)
    if (r.Holds(at, size)) return true;
  // the return address of the call at 7C00h, on the stack the BIOS left
  if (Range{w.entry_sp_slot, w.entry_sp_slot + 2}.Holds(at, size)) return true;
  const auto driver = DriverKilobyte(pc);
  if (driver) {
    if (Range{0x24, 0x28}.Holds(at, size)) return true;  // INT 09h vector
    if (driver->Holds(at, size)) return true;
  }
  return false;
}

struct Outcome {
  std::string summary;  // the phases it passed, for the failure message
  std::vector<std::string> faults;
};

Outcome RunVariant(unsigned seed) {
  Variant v(seed);
  FakePc pc;
  ComposeBootTrack(pc.hard_disk, DefaultTable());
  const std::vector<User> users = Randomise(v, pc.hard_disk);
  if (v.OneIn(10)) {
    pc.mono_adapter = true;
    pc.SetByte(bm::kBdaVideoMode, 7);
  }
  if (v.OneIn(10)) {
    pc.plug.attached = true;
    pc.plug.lines = static_cast<std::uint8_t>(v.Below(16));
  }
  if (v.OneIn(8)) pc.extensions = false;

  Watch w;
  w.entry_sp_slot = 0x03FC;  // FakePc::Boot leaves SS:SP = 0000:03FE
  pc.on_instruction = [&w](FakePc& p, std::uint32_t at) {
    if (w.handed_over) return;
    const int area = CodeArea(p, at);
    w.driver_instructions += area == 1;
    if (area < 0) {
      w.Fault("code outside the images", at, 1, p);
      p.Abort();
    }
    if (p.instructions > kInstructionBudget) {
      w.Fault("instruction budget used up", at, 0, p);
      p.Abort();
    }
  };
  pc.WatchWrites([&w](FakePc& p, std::uint32_t at, int size) {
    if (!MayWrite(p, at, size, w)) w.Fault("write outside the work areas", at, size, p);
  });
  pc.OnExecute(sym::kMain_login, [&w](FakePc&) { w.phase = Phase::kLogin; w.reached_login = true; });
  pc.OnExecute(sym::kMain_login_name, [&w](FakePc&) { w.phase = Phase::kLogin; });
  pc.OnExecute(sym::kMain_menu_loop, [&w](FakePc&) { w.phase = Phase::kMenu; w.reached_menu = true; });
  pc.OnExecute(sym::kMain_message_box, [&w](FakePc&) { w.phase = Phase::kBox; w.reached_box = true; });
  pc.limits.max_services = 400000;

  std::ostringstream trace;
  Stop stop = pc.Boot();
  std::size_t login_tries = 0;
  for (int step = 0; step <= kSteps; ++step) {
    trace << StopName(stop) << "/";
    if (!w.faults.empty()) break;
    if (pc.instructions > kInstructionBudget) {
      w.faults.push_back("no wait, no start within the instruction budget");
      break;
    }
    if (stop == Stop::kHandOver) {
      w.handed_over = true;
      const auto sector = pc.Bytes(bm::kAddrBootMbr, 512);
      if (sector[510] != 0x55 || sector[511] != 0xAA)
        w.faults.push_back("handed over to a sector without 55h AAh");
      trace << "start " << MarkerAt(pc, bm::kAddrBootMbr);
      break;
    }
    if (stop != Stop::kKeyWait && stop != Stop::kIdle) {
      w.faults.push_back(std::string("run ended with ") + StopName(stop) + " at " +
                         std::to_string(pc.Linear()) + "\n" + pc.Dump());
      break;
    }
    if (step == kSteps) break;
    switch (w.phase) {
      case Phase::kLogin:
        trace << "login ";
        if (login_tries < users.size()) {
          for (const Key& k : LoginKeys(users[login_tries].name, users[login_tries].password))
            pc.PushKey(k);
        } else {
          for (const Key& k : LoginKeys("nobody", "nix")) pc.PushKey(k);
        }
        ++login_tries;
        break;
      case Phase::kMenu:
        trace << "menu ";
        if (DriverKilobyte(pc)) {
          // a key through the hardware interrupt, so that the driver runs
          static const std::uint8_t kScans[] = {0x15, 0x2C, 0x1A, 0x27, 0x0C, 0x53, 0x38, 0xE0};
          pc.port60 = kScans[v.Below(sizeof kScans)];
          pc.RaiseInterrupt(0x09);
        }
        pc.PushKey(step % 3 == 2 ? keys::kDown : keys::kEnter);
        break;
      case Phase::kBox:
        trace << "box ";
        pc.PushKey(keys::kEsc);
        break;
      case Phase::kStartUp:
        w.faults.push_back("waits for a key before the login or the menu\n" + pc.Dump());
        break;
    }
    if (!w.faults.empty()) break;
    stop = pc.Run();
  }
  if (w.faults.empty() && !w.reached_menu && !w.reached_login && !w.handed_over && !w.reached_box)
    w.faults.push_back("reached neither the menu, the login nor a start");
  if (w.driver_instructions) trace << " driver";
  return {trace.str(), w.faults};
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
