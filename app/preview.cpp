#include "app/preview.h"

#include <ostream>
#include <string>

#include "app/boot_check.h"
#include "platform/platform_options.h"

#ifdef VARNO_HAVE_PCEMU
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "base/cp437.h"
#include "bootmgr/sector_view.h"
#include "pcemu/boot_run.h"
#include "pcemu/terminal_keys.h"
#include "platform/disk_open.h"
#include "platform/linux_machine.h"
#include "platform/raw_terminal.h"
#endif

namespace varno {

#ifndef VARNO_HAVE_PCEMU

int RunPreview(const PlatformOptions&, std::ostream&, std::ostream& err) {
  std::string why;
  EmbeddedPcAvailable(&why);
  err << "varno: --preview is not available: " << why << "\n";
  return 1;
}

#else

namespace {

using pcemu::EmbeddedPc;
using pcemu::Stop;

constexpr int kRows = 25, kColumns = 80;
constexpr double kTickMs = 1000.0 / 18.2065;
// While the boot code works without waiting: how often the terminal is
// looked at, and the screen drawn.
constexpr auto kLookEvery = std::chrono::milliseconds(5);
constexpr auto kDrawEvery = std::chrono::milliseconds(20);

// The PC's screen in the terminal: the cells that changed since the last
// frame, with the attribute's colours (DOS colour order to the terminal's).
class ScreenMirror {
 public:
  explicit ScreenMirror(const RawTerminal& terminal) : terminal_(terminal) {}

  void Draw(const std::vector<std::uint8_t>& screen) {
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string out;
    int lastAttr = -1;
    for (int r = 0; r < kRows; ++r) {
      int c = 0;
      while (c < kColumns) {
        const std::size_t at = static_cast<std::size_t>(r * kColumns + c) * 2;
        if (!shown_.empty() && shown_[at] == screen[at] && shown_[at + 1] == screen[at + 1]) {
          ++c;
          continue;
        }
        out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
        for (; c < kColumns; ++c) {
          const std::size_t i = static_cast<std::size_t>(r * kColumns + c) * 2;
          if (!shown_.empty() && shown_[i] == screen[i] && shown_[i + 1] == screen[i + 1]) break;
          const int attr = screen[i + 1];
          if (attr != lastAttr) {
            const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
            out += "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + kAnsi[fg & 7]) + ";" +
                   std::to_string(40 + kAnsi[bg]) + "m";
            lastAttr = attr;
          }
          const std::uint8_t ch = screen[i];
          out += ch == 0 ? std::string(" ") : Cp437ToUtf8(std::string(1, static_cast<char>(ch)));
        }
      }
    }
    shown_ = screen;
    if (!out.empty()) terminal_.Write(out);
  }

 private:
  const RawTerminal& terminal_;
  std::vector<std::uint8_t> shown_;
};

// ---- the run -------------------------------------------------------------

enum class Ending { kHandOver, kFloppy, kInterrupted, kFailed };

struct Session {
  Session(const pcemu::PcDisk& d, const RawTerminal& t) : disk(d), terminal(t), mirror(t) {}

  const pcemu::PcDisk& disk;
  const RawTerminal& terminal;
  ScreenMirror mirror;
  pcemu::Keyboard keyboard;
  std::chrono::steady_clock::time_point powerOn, lastDraw, lastLook;
  std::uint32_t ticksAtPoll = ~0u;  // the clock at the last poll without a key
  bool interrupted = false;
  bool floppy = false;
  std::string failure;

  double MsSincePowerOn() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - powerOn)
        .count();
  }
  std::uint32_t RealTicks() const { return static_cast<std::uint32_t>(MsSincePowerOn() / kTickMs); }
  // The milliseconds to the next tick of real time (at least one).
  int MsToNextTick() const {
    const double ms = MsSincePowerOn();
    return std::max(1, static_cast<int>(std::ceil((std::floor(ms / kTickMs) + 1) * kTickMs - ms)));
  }

  void Draw(const EmbeddedPc& pc) {
    mirror.Draw(pc.Screen());
    lastDraw = std::chrono::steady_clock::now();
  }

  // What the terminal sent, typed; false on Ctrl+C and when the terminal
  // is gone.
  bool TypeInput() {
    const std::optional<std::string> input = terminal.Read();
    return input && pcemu::TypeTerminalInput(*input, keyboard);
  }

  // Gives the terminal up to `ms` (0: a look only) and hands what it sent
  // to the PC, keeping the clock. SIGTERM, SIGHUP and SIGINT end the
  // preview as Ctrl+C and a terminal that is gone do (with their own
  // code); then false. Otherwise whether a key went to the PC.
  bool Look(EmbeddedPc& pc, int ms, bool atKeyWait) {
    lastLook = std::chrono::steady_clock::now();
    if (PendingEndSignal() != 0 ||
        (!keyboard.Waiting() && terminal.WaitForInput(ms) && !TypeInput()) ||
        PendingEndSignal() != 0) {
      interrupted = true;
      return false;
    }
    pc.SetTicks(RealTicks());
    const bool typed = keyboard.Waiting();
    keyboard.Feed(pc, atKeyWait);
    return typed;
  }

  Ending Run(std::unique_ptr<EmbeddedPc>& pc) {
    for (;;) {
      powerOn = std::chrono::steady_clock::now();
      EmbeddedPc& p = *pc;
      // The clock is the real one: at every tick the emulator counts, the
      // counter is set to the ticks of real time since the start.
      p.hooks.on_tick = [this](EmbeddedPc& m) { m.SetTicks(RealTicks()); };
      p.limits.idle_polls = 1 << 30;
      p.limits.max_services = 1L << 40;
      p.limits.timeout_us = 0;
      // The program gets the PC back every few milliseconds of its clock
      // and whenever it spins, whatever the boot code does.
      p.limits.slice = static_cast<std::uint64_t>(p.timer.instructions_per_tick / 10);
      p.timer.skip_spin = false;
      // A poll of the keyboard without a key: the screen drawn, and, when
      // the clock has not moved since the poll before, the time up to its
      // next tick given to the terminal.
      p.hooks.on_idle_poll = [this](EmbeddedPc& m) {
        Draw(m);
        const std::uint32_t ticks = RealTicks();
        const bool again = ticks == ticksAtPoll;
        ticksAtPoll = ticks;
        if (!Look(m, again ? MsToNextTick() : 0, false) && interrupted) m.Abort();
      };
      p.hooks.on_service = [this](EmbeddedPc& m, std::uint8_t vector) {
        const std::uint16_t ax = static_cast<std::uint16_t>(m.Reg(UC_X86_REG_AX));
        const std::uint8_t dl = static_cast<std::uint8_t>(m.Reg(UC_X86_REG_DX));
        if (vector == 0x13 && dl < 0x80 && ((ax >> 8) == 0x02 || (ax >> 8) == 0x42)) {
          floppy = true;
          m.Abort();
        }
      };
      Stop stop = p.Boot();
      for (;;) {
        if (interrupted) return Ending::kInterrupted;
        if (floppy) return Ending::kFloppy;
        switch (stop) {
          case Stop::kHandOver:
            Draw(p);
            return Ending::kHandOver;
          case Stop::kKeyWait:  // drawn at once, then the terminal's turn until a key
            Draw(p);
            while (!Look(p, MsToNextTick(), true) && !interrupted) {
            }
            break;
          case Stop::kSpin:  // it waits for the clock (or for ever): the time passes here
            Draw(p);
            Look(p, MsToNextTick(), false);
            break;
          case Stop::kSlice: {  // it works: a look at the terminal now and then
            const auto now = std::chrono::steady_clock::now();
            if (now - lastLook >= kLookEvery) {
              if (now - lastDraw >= kDrawEvery) Draw(p);
              Look(p, 0, false);
            } else if (PendingEndSignal() != 0) {
              interrupted = true;
            }
            break;
          }
          case Stop::kRestart:
            break;
          default:
            failure = std::string("the boot code stopped (") + pcemu::StopName(stop) + ")";
            if (!p.trace.unknown_calls.empty()) failure += ": " + p.trace.unknown_calls.back();
            return Ending::kFailed;
        }
        if (interrupted) return Ending::kInterrupted;
        if (stop == Stop::kRestart) break;  // the menu's restart key: boot again
        stop = p.Run();
      }
      // A restart keeps what the boot code wrote to the disk.
      pcemu::DiskDrive disk = std::move(pc->hard_disk);
      pc = pcemu::MakePc(this->disk);
      pc->hard_disk = std::move(disk);
    }
  }
};

// Why the terminal cannot show the preview.
std::string TerminalProblem(const RawTerminal& terminal, RawTerminal::Fault fault) {
  switch (fault) {
    case RawTerminal::Fault::kNoTerminal: return "the preview needs a terminal";
    case RawTerminal::Fault::kTooSmall:
      return "the preview needs a terminal of at least 80 x 25 cells (this one has " +
             std::to_string(terminal.columns()) + " x " + std::to_string(terminal.rows()) + ")";
    case RawTerminal::Fault::kNoRawMode: return "the terminal cannot be set up";
    case RawTerminal::Fault::kNone: break;
  }
  return "";
}

}  // namespace

int RunPreview(const PlatformOptions& options, std::ostream& out, std::ostream& err) {
  std::string why;
  if (!EmbeddedPcAvailable(&why)) {
    err << "varno: --preview is not available: " << why << "\n";
    return 1;
  }
  OpenedDisk opened = OpenDisk(options, false);
  if (!opened.ok()) {
    err << opened.error << "\n";
    return 1;
  }
  const pcemu::PcDisk disk = pcemu::PcDiskOf(*opened.disk);
  std::array<std::uint8_t, 512> original{};
  if (!disk.read(0, original.data())) {
    err << "varno: " << opened.disk->path() << ": sector 1 cannot be read\n";
    return 1;
  }
  if (!bootmgr::ConstSectorView(original.data()).HasManagerSignature()) {
    err << "varno: " << opened.disk->path() << " holds no VARNO boot manager; nothing to preview\n";
    return 1;
  }
  RawTerminal terminal;
  if (const RawTerminal::Fault fault = terminal.Enter(kColumns, kRows);
      fault != RawTerminal::Fault::kNone) {
    err << "varno: " << TerminalProblem(terminal, fault) << "\n";
    return 1;
  }
  std::unique_ptr<EmbeddedPc> pc;
  Session session(disk, terminal);
  Ending ending = Ending::kFailed;
  try {
    pc = pcemu::MakePc(disk);
    ending = session.Run(pc);
  } catch (const std::exception& e) {  // the disk unreadable, the emulator failing
    session.failure = e.what();
  }
  terminal.Leave();
  switch (ending) {
    case Ending::kInterrupted:
      return PendingEndSignal() != 0 ? 128 + PendingEndSignal() : 130;
    case Ending::kFloppy:
      out << "A floppy would be started (drive 00h); the preview ends here.\n";
      return 0;
    case Ending::kFailed:
      err << "varno: " << session.failure << "\n";
      return 1;
    case Ending::kHandOver:
      break;
  }
  out << pcemu::HandOverText(pcemu::ReadHandOver(*pc), original.data());
  out << "Nothing was written to " << opened.disk->path() << ".\n";
  return 0;
}

#endif

}  // namespace varno
