// Watches a boot of the embedded PC instruction by instruction and write by
// write, and drives it with a few keys: Enter (and cursor down) in the menu,
// Escape in a message box, a login with the users given (then a wrong one).
// The code must stay inside its images, the copied keyboard driver and the
// BIOS stubs; it may write only into the areas of the boot-time memory map;
// and it must arrive at the menu, the login, a start or the message box of
// a refused start, within a bounded number of instructions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "boot_disk.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "bootmgr_symbols.h"
#include "pcemu/boot_run.h"
#include "pcemu/embedded_pc.h"

namespace varno::boottest::watch {

namespace bm = bootmgr;
namespace sym = bootmgr::symbols;

inline constexpr int kSteps = 10;                                  // key presses at most
inline constexpr std::uint64_t kInstructionBudget = 30'000'000;   // per boot

struct Range {
  std::uint32_t from, to;  // [from, to)
  bool Holds(std::uint32_t at, int size) const { return at >= from && at + size <= to; }
};

struct User {
  std::string name, password;
  std::uint8_t rights;
};

enum class Phase { kStartUp, kLogin, kMenu, kBox };

struct Watch {
  std::vector<std::string> faults;
  Phase phase = Phase::kStartUp;
  bool reached_login = false, reached_menu = false, reached_box = false, handed_over = false;
  std::uint32_t entry_sp_slot = 0;
  long driver_instructions = 0;  // executed in the driver's kilobyte

  void Fault(const char* what, std::uint32_t at, int size, const EmbeddedPc& pc) {
    if (faults.size() >= 5) return;
    char line[160];
    std::snprintf(line, sizeof line, "%s at %05X (%d bytes), code at %05X", what, at, size,
                  pc.Linear());
    faults.emplace_back(line);
  }
};

// where the driver is, when it is installed
inline std::optional<Range> DriverKilobyte(const EmbeddedPc& pc) {
  const std::uint16_t segment = pc.Word(bm::kWorkKbdSegment);
  if (segment == 0) return std::nullopt;
  return Range{segment * 16u, segment * 16u + 1024};
}

// 0: in the images or the BIOS stubs, 1: in the driver's kilobyte, -1: elsewhere
inline int CodeArea(const EmbeddedPc& pc, std::uint32_t at) {
  switch (CodeAreaOf(pc, at)) {
    case pcemu::CodeArea::kImages: return 0;
    case pcemu::CodeArea::kDriver: return 1;
    case pcemu::CodeArea::kElsewhere: break;
  }
  return -1;
}

inline bool MayWrite(const EmbeddedPc& pc, std::uint32_t at, int size, const Watch& w) {
  static const Range kAreas[] = {
      {bm::kStackTop - 0x400, bm::kStackTop},                 // the boot stack
      {bm::kAddrMbrCopy, bm::kAddrMbrCopy + bm::kBootSectorSize},
      {bm::kAddrBootMbr, bm::kAddrBootMbr + bm::kBootSectorSize},
      {bm::kAddrSectorBuffer, bm::kAddrSectorBuffer + bm::kBootSectorSize},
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

// Boots `pc` (its hard disk composed) and watches the run; key choices
// that are left open come from `key_seed`. `on_code` sees every address
// the guest executes before the hand-over.
inline Outcome WatchBoot(EmbeddedPc& pc, const std::vector<User>& users, unsigned key_seed,
                         std::function<void(std::uint32_t)> on_code = {}) {
  std::mt19937 rng(key_seed);
  Watch w;
  w.entry_sp_slot = 0x03FC;  // EmbeddedPc::Boot leaves SS:SP = 0000:03FE
  pc.hooks.on_instruction = [&w, &on_code](EmbeddedPc& p, std::uint32_t at) {
    if (w.handed_over) return;
    if (on_code) on_code(at);
    const int area = CodeArea(p, at);
    w.driver_instructions += area == 1;
    if (area < 0) {
      w.Fault("code outside the images", at, 1, p);
      p.Abort();
    }
    if (p.trace.instructions > kInstructionBudget) {
      w.Fault("instruction budget used up", at, 0, p);
      p.Abort();
    }
  };
  pc.WatchWrites([&w](EmbeddedPc& p, std::uint32_t at, int size) {
    if (!MayWrite(p, at, size, w)) w.Fault("write outside the work areas", at, size, p);
  });
  pc.OnExecute(sym::kMain_login, [&w](EmbeddedPc&) { w.phase = Phase::kLogin; w.reached_login = true; });
  pc.OnExecute(sym::kMain_login_name, [&w](EmbeddedPc&) { w.phase = Phase::kLogin; });
  pc.OnExecute(sym::kMain_menu_loop, [&w](EmbeddedPc&) { w.phase = Phase::kMenu; w.reached_menu = true; });
  pc.OnExecute(sym::kMain_message_box, [&w](EmbeddedPc&) { w.phase = Phase::kBox; w.reached_box = true; });
  pc.limits.max_services = 400000;

  std::ostringstream trace;
  Stop stop = pc.Boot();
  std::size_t login_tries = 0;
  for (int step = 0; step <= kSteps; ++step) {
    trace << StopName(stop) << "/";
    if (!w.faults.empty()) break;
    if (pc.trace.instructions > kInstructionBudget) {
      w.faults.push_back("no wait, no start within the instruction budget");
      break;
    }
    if (stop == Stop::kHandOver) {
      w.handed_over = true;
      const auto sector = pc.Bytes(bm::kAddrBootMbr, bm::kBootSectorSize);
      if (!bm::ConstSectorView(sector.data()).HasBootSignature())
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
          pc.keyboard.port60 =
              kScans[std::uniform_int_distribution<std::size_t>(0, sizeof kScans - 1)(rng)];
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


}  // namespace varno::boottest::watch
