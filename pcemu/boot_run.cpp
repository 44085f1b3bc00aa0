/*
 * Boots a disk's boot track in the embedded PC and reports how far it gets. PcDiskOf turns an
 * opened backend into a reader with geometry, and MakePc puts that behind a copy-on-write drive.
 * CheckBoot then runs the PC under a block hook that polices where code runs and how long, while
 * WatchPhase records whether login or menu code was entered. After a stop at a hand-over,
 * ReadHandOver collects the facts from the PC's trace and sector 1, and HandOverText words them.
 */
#include "pcemu/boot_run.h"

#include <algorithm>
#include <cstdio>

#include "base/cp437.h"
#include "bootmgr/images.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "bootmgr_symbols.h"
#include "platform/disk_backends.h"
#include "platform/disk_service.h"

namespace varno::pcemu {

namespace bm = bootmgr;
namespace sym = bootmgr::symbols;

namespace {

struct Range {
  std::uint32_t from, to;
  bool Holds(std::uint32_t at) const { return at >= from && at < to; }
};

// Decides whether the addresses in `sym` can be relied on for this disk. A failed read counts as a
// different image.
bool InstalledImageIsOurs(EmbeddedPc& pc) {
  const std::span<const std::uint8_t> ours = bm::MainImage();
  std::vector<std::uint8_t> track(std::size_t{bm::kMainImageSectors} * 512);
  // Sector constants count from 1, LBAs from 0.
  if (!pc.hard_disk.Load(bm::kSectorMainImage - 1, bm::kMainImageSectors, track.data()))
    return false;
  // Only the length of our image is compared, so what follows it in the track's last sectors does
  // not matter. The track buffer must be at least as long as the image.
  return std::equal(ours.begin(), ours.end(), track.begin());
}

// `digits` is a minimum width padded with zeros: Hex(0x7C, 5) gives "0007Ch".
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*Xh", digits, value);
  return text;
}

}  // namespace

CodeArea CodeAreaOf(const EmbeddedPc& pc, std::uint32_t at) {
  static const Range kAreas[] = {
      {bm::kAddrBootMbr, bm::kAddrBootMbr + bm::kBootSectorSize},
      {bm::kAddrMbrCopy, bm::kAddrMbrCopy + bm::kBootSectorSize},
      {bm::kAddrMainImage, bm::kAddrMainImage + bm::kMainImageMaxSize},
      {0xF0000, 0xF0100},  // the BIOS's service stubs
  };
  for (const Range& r : kAreas)
    if (r.Holds(at)) return CodeArea::kImages;
  const std::uint16_t segment = pc.Word(bm::kWorkKbdSegment);
  // The segment is read from the guest's memory at every call because the driver may be installed
  // while the PC runs. Zero means no driver; without that test the vector table at 0 to 3FFh would
  // pass as driver code. Segment 9F80h gives 9F800h up to, but not including, 9FC00h.
  return segment != 0 && Range{segment * 16u, segment * 16u + 1024}.Holds(at) ? CodeArea::kDriver
                                                                                : CodeArea::kElsewhere;
}

PcDisk PcDiskOf(FileDiskBackend& backend) {
  PcDisk d;
  const DiskGeometry g = backend.geometry();
  d.sectors = backend.totalSectors();
  d.cylinders = static_cast<unsigned>(g.Cylinders);
  d.heads = static_cast<unsigned>(g.Heads);
  d.sectorsPerTrack = static_cast<unsigned>(g.SectorsPerTrack);
  d.extensions = backend.mode() != BiosMode::NoExtensions;
  // The geometry and the mode are captured by value because `d` is gone or copied by the time the
  // reader is called.
  d.read = [service = DiskService(backend), g, lbaReads = d.extensions](
               std::uint64_t lba, std::uint8_t* sector) mutable {
    if (lbaReads) return service.ExtendedReadSectors(kHardDisk, lba, 1, sector) == 0;
    // Without the extensions the BIOS reaches the sectors of its CHS
    // geometry only, as the boot code does on such a disk.
    const auto heads = static_cast<std::uint64_t>(g.Heads);
    const auto perTrack = static_cast<std::uint64_t>(g.SectorsPerTrack);
    // CHS calls carry a 10-bit cylinder, so cylinder 1023 is the last. With 255 heads and 63
    // sectors a cylinder has 16065 sectors, and LBA 16450560 is the first one refused. The zero
    // test comes first to keep the division valid.
    if (heads == 0 || perTrack == 0 || lba / (heads * perTrack) >= 1024) return false;
    // LBA 16128 with 255 heads and 63 sectors becomes head 256 % 255 = 1, cylinder 1, sector 0 + 1
    // = 1.
    return service.ReadSectors(kHardDisk, static_cast<int>(lba / perTrack % heads),
                               static_cast<int>(lba / (heads * perTrack)),
                               static_cast<int>(lba % perTrack + 1), 1, sector) == 0;
  };
  return d;
}

std::unique_ptr<EmbeddedPc> MakePc(const PcDisk& disk) {
  auto pc = std::make_unique<EmbeddedPc>(DiskDrive::Behind(disk.read, disk.sectors, disk.cylinders,
                                                      disk.heads, disk.sectorsPerTrack),
                                         DiskDrive::EmptyFloppy144());
  pc->disk_bios.extensions = disk.extensions;
  return pc;
}

const char* ReachesName(Reaches reaches) {
  switch (reaches) {
    case Reaches::kMenu: return "menu";
    case Reaches::kLogin: return "login";
    case Reaches::kHandOver: return "hand-over";
    case Reaches::kNothing: return "nothing";
  }
  return "nothing";
}

// The phase is shared with the hooks, which keep it alive as long as the PC holds them. Each hook
// overwrites it, so the routine entered last counts. With a foreign image no hook is set, since
// the symbol addresses would hit unrelated code, and the phase stays kStartUp.
std::shared_ptr<Phase> WatchPhase(EmbeddedPc& pc) {
  auto phase = std::make_shared<Phase>(Phase::kStartUp);
  if (!InstalledImageIsOurs(pc)) return phase;
  pc.OnExecute(sym::kMain_login, [phase](EmbeddedPc&) { *phase = Phase::kLogin; });
  pc.OnExecute(sym::kMain_menu_loop, [phase](EmbeddedPc&) { *phase = Phase::kMenu; });
  return phase;
}

BootCheck CheckBoot(const PcDisk& disk, const CheckLimits& limits) {
  BootCheck check;
  std::unique_ptr<EmbeddedPc> pc = MakePc(disk);
  EmbeddedPc& p = *pc;
  std::array<std::uint8_t, 512> first{};
  // Tested before booting because Boot() fetches this sector through DiskDrive::Sector, which
  // throws when the reader fails. The buffer also keeps the mode byte as it is on the disk,
  // whatever the guest writes later.
  if (!disk.read(0, first.data())) {
    check.reason = "sector 1 cannot be read";
    return check;
  }
  const bm::ConstSectorView sector1(first.data());
  const bool ours = InstalledImageIsOurs(p);
  const std::shared_ptr<Phase> phase = WatchPhase(p);
  std::string fault;
  // Block by block: the whole block in the images (it is one run of code
  // without a jump), and the limits of the PC's clock.
  // the block found inside last (a string instruction repeats its block)
  std::pair<std::uint32_t, std::uint32_t> inside{~0u, 0};
  // The hook refers to this function's locals, so the PC must not run after CheckBoot returns.
  // `inside` starts with a pair that no real block has, which makes the first block go through the
  // area test.
  p.hooks.on_block = [&](EmbeddedPc& m, std::uint32_t at, std::uint32_t size) {
    if (inside != std::pair(at, size)) {
      // The last byte is tested, not the one after it: a block at F00F0h of 16 bytes ends at
      // F00FFh, still in the stubs, while F0100h would be outside.
      const std::uint32_t last = at + (size != 0 ? size - 1 : 0);
      const bool starts = CodeAreaOf(m, at) != CodeArea::kElsewhere;
      if (!starts || CodeAreaOf(m, last) == CodeArea::kElsewhere) {
        fault = "an instruction outside the boot images at " + Hex(starts ? last : at, 5);
        m.Abort();
        return;
      }
      inside = {at, size};
    }
    // The trace totals run on across the repeated Run() calls below, so both limits cover the
    // whole check.
    if (m.trace.instructions > limits.instructions) {
      fault = "no menu or login within " + std::to_string(limits.instructions) +
              " instructions (a hang)";
      m.Abort();
    } else if (m.trace.ticks_elapsed > limits.ticks) {
      // OnBlock may advance the clock for a spinning block just before it calls this hook. When
      // that tick breaks the limit, spin_address is the current block and the loop can be named.
      fault = m.trace.spins != 0 && m.trace.spin_address == at
                  ? "the boot code loops at " + Hex(at, 5) + " for good (a hang)"
                  : "no menu or login within " + std::to_string(limits.ticks) +
                        " ticks of the clock (a hang)";
      m.Abort();
    }
  };
  p.limits.idle_polls = 0;
  // Run() starts this allowance anew each time, unlike the two limits in the hook.
  p.limits.timeout_us = limits.microseconds;
  Stop stop = p.Boot();
  for (int waits = 0;; ++waits) {
    check.instructions = p.trace.instructions;
    if (stop == Stop::kHandOver) {
      check.reaches = Reaches::kHandOver;
      return check;
    }
    if (stop == Stop::kIdle || stop == Stop::kKeyWait) {
      // With our image the hooks tell menu from login. With another one the first wait counts as
      // arrival, and the mode byte read before the boot says which of the two it is.
      if (*phase == Phase::kMenu) check.reaches = Reaches::kMenu;
      else if (*phase == Phase::kLogin) check.reaches = Reaches::kLogin;
      else if (!ours)
        check.reaches = (sector1.ModeByte() & bm::kModeMultiUser) ? Reaches::kLogin
                                                                  : Reaches::kMenu;
      if (check.reaches != Reaches::kNothing) return check;
      // a wait before the menu (the start pause): go on without a key
      if (waits < 1000 && stop == Stop::kIdle) {
        stop = p.Run();
        continue;
      }
      check.reason = "it waits for a key before any menu or login";
      return check;
    }
    break;
  }
  // The hook's own finding goes first, as the stop it caused says less. Next comes the first
  // failed hard disk read (functions 02h and 42h), and only then the kind of stop.
  if (!fault.empty()) {
    check.reason = fault;
  } else {
    for (const DiskCall& call : p.trace.disk_calls)
      if (call.status != 0 && call.drive == 0x80 && (call.function == 0x02 || call.function == 0x42)) {
        check.reason = "a read error (status " + Hex(call.status, 2) + " at sector " +
                       std::to_string(call.lba) + ")";
        break;
      }
    if (check.reason.empty()) {
      switch (stop) {
        case Stop::kRestart: check.reason = "the machine restarts"; break;
        case Stop::kHalt: check.reason = "the processor halts at " + Hex(p.Linear(), 5); break;
        case Stop::kServiceLimit: check.reason = "too many BIOS calls (a hang)"; break;
        case Stop::kTimeout: check.reason = "no menu or login within the time allowed (a hang)"; break;
        default: {
          const std::vector<std::string>& unknown = p.trace.unknown_calls;
          const std::string last = unknown.empty() ? "" : unknown.back();
          const std::string emulator = "emulator error: ";
          // Run() and UnknownCall() share one list; the prefix tells an emulator error from an
          // entry such as "INT 14h AX=0000 (no service)".
          if (last.rfind(emulator, 0) == 0) check.reason = "the processor stops: " + last.substr(emulator.size());
          else if (!last.empty()) check.reason = "an unknown BIOS call: " + last;
          else check.reason = "the boot code stopped";
        }
      }
    }
  }
  return check;
}

HandOver ReadHandOver(EmbeddedPc& pc) {
  HandOver h;
  const std::optional<std::size_t> read = pc.trace.handed_over_read;
  // Without a recorded read the drive, LBA and entry keep their defaults; sector 1 is filled in
  // all the same.
  if (read && *read < pc.trace.disk_calls.size()) {
    const DiskCall& c = pc.trace.disk_calls[*read];
    h.drive = c.drive;
    h.floppy = c.drive < 0x80;
    h.lba = c.lba;
    if (c.function == 0x02) {
      h.byChs = true;
      // CH holds the low eight bits of the cylinder and the top two bits of CL the rest: CX =
      // 2C7Fh gives 2Ch | 100h = 300, with sector 3Fh = 63.
      h.cylinder = (c.cx >> 8) | (c.cx & 0xC0) << 2;
      h.sector = c.cx & 0x3F;
      h.head = c.dx >> 8;
    }
  }
  h.sector1Written = pc.hard_disk.written.count(0) != 0;
  // Read through the overlay, so it includes what the guest wrote.
  std::copy_n(pc.hard_disk.Sector(0).begin(), 512, h.sector1.begin());
  const bm::ConstSectorView table(h.sector1.data());
  // A floppy's LBA says nothing about the hard disk's table. Empty entries are skipped because
  // their start field could match by chance.
  if (!h.floppy)
    for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
      if (table.Type(i) != 0 && table.StartLba(i) == h.lba) h.entry = i + 1;
  return h;
}

std::string HandOverText(const HandOver& h, const std::uint8_t* originalSector1) {
  const bm::ConstSectorView now(h.sector1.data()), before(originalSector1);
  std::string text;
  if (h.floppy) return "A floppy would be started (drive " + Hex(h.drive, 2) + ").\n";
  if (h.entry != 0) {
    const int i = h.entry - 1;
    std::string name = Cp437ToUtf8(now.EntryName(i));
    // For a name of spaces only, npos + 1 wraps to 0 and the whole name is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    text += "Entry " + std::to_string(h.entry) + " would start: \"" + name + "\", type " +
            Hex(now.Type(i), 2) + "\n";
  } else {
    text += "A sector that is no entry's first would start\n";
  }
  text += "Boot sector read from drive " + Hex(h.drive, 2) + ", LBA " + std::to_string(h.lba);
  if (h.byChs)
    text += ", CHS " + std::to_string(h.cylinder) + "/" + std::to_string(h.head) + "/" +
            std::to_string(h.sector);
  text += h.byChs ? " (by CHS)\n" : " (by LBA)\n";
  text += std::string("Partition table as the boot code ") +
          (h.sector1Written ? "wrote it back" : "left it (not written)") + ":\n";
  for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i) {
    char line[160];
    if (now.Type(i) == 0) {
      std::snprintf(line, sizeof line, "  %d  empty\n", i + 1);
    } else {
      // Hiding sets bit 10h and changes nothing else: 07h to 17h is hidden, 17h to 07h is not.
      // Entries are compared slot by slot.
      const bool hidden = now.Type(i) != before.Type(i) && (now.Type(i) ^ before.Type(i)) == 0x10 &&
                          (now.Type(i) & 0x10) != 0;
      const bool revealed = now.Type(i) != before.Type(i) && !hidden;
      std::snprintf(line, sizeof line, "  %d  %s type %02Xh%s  start %u  sectors %u\n", i + 1,
                    now.IsActive(i) ? "active  " : "inactive", now.Type(i),
                    hidden ? " (hidden)" : revealed ? " (unhidden)" : "", now.StartLba(i),
                    now.SectorCount(i));
    }
    text += line;
  }
  return text;
}

}  // namespace varno::pcemu
