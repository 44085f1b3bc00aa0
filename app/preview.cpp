#include "app/preview.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "base/cp437.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "platform/disk_open.h"
#include "platform/linux_machine.h"
#include "platform/platform_options.h"

#ifdef VARNO_HAVE_PCEMU
#include "pcemu/boot_run.h"
#include "pcemu/keyboard.h"
#include "pcemu/unicorn_api.h"
#endif

namespace varno {

#ifndef VARNO_HAVE_PCEMU

bool PreviewAvailable(std::string* why) {
  if (why) *why = "this program was built without the embedded PC (no emulator header)";
  return false;
}

BootCheckReport CheckInstalledTrack(FileDiskBackend&) {
  BootCheckReport r;
  PreviewAvailable(&r.reason);
  return r;
}

int RunPreview(const PlatformOptions&, std::ostream&, std::ostream& err) {
  std::string why;
  PreviewAvailable(&why);
  err << "varno: --preview is not available: " << why << "\n";
  return 1;
}

#else

namespace {

using pcemu::EmbeddedPc;
using pcemu::Key;
using pcemu::Stop;
namespace bm = bootmgr;

constexpr int kRows = 25, kColumns = 80;
constexpr double kTickMs = 1000.0 / 18.2065;

// ---- the terminal ------------------------------------------------------

// The controlling terminal (/dev/tty), so that what would start can go to
// standard output while the screen is shown.
int g_tty = -1;

class RawTerminal {
 public:
  bool Enter(std::string& why) {
    g_tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (g_tty < 0) {
      why = "the preview needs a terminal";
      return false;
    }
    winsize ws{};
    if (::ioctl(g_tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col != 0 &&
        (ws.ws_col < kColumns || ws.ws_row < kRows)) {
      why = "the preview needs a terminal of at least 80 x 25 cells (this one has " +
            std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row) + ")";
      Close();
      return false;
    }
    if (::tcgetattr(g_tty, &saved_) != 0) {
      why = "the terminal cannot be set up";
      Close();
      return false;
    }
    termios raw = saved_;
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | ISTRIP);
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(g_tty, TCSANOW, &raw);
    active_ = true;
    Write("\x1b[?1049h\x1b[?25l\x1b[2J");
    return true;
  }
  void Leave() {
    if (!active_) return;
    Write("\x1b[0m\x1b[?25h\x1b[?1049l");
    ::tcsetattr(g_tty, TCSANOW, &saved_);
    active_ = false;
    Close();
  }
  ~RawTerminal() { Leave(); }
  static void Write(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::write(g_tty, s.data() + done, s.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  static void Close() {
    ::close(g_tty);
    g_tty = -1;
  }
  termios saved_{};
  bool active_ = false;
};

// The PC's screen in the terminal: the cells that changed since the last
// frame, with the attribute's colours (DOS colour order to the terminal's).
class ScreenMirror {
 public:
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
    if (!out.empty()) RawTerminal::Write(out);
  }

 private:
  std::vector<std::uint8_t> shown_;
};

// ---- keys ----------------------------------------------------------------

enum class Control { kNone, kInterrupt };

using pcemu::TypedKey;

// Reads what the terminal has; returns false on Ctrl+C, and when the
// terminal is gone (hung up, or reading fails).
bool ReadKeys(pcemu::Keyboard& keys) {
  char buffer[64];
  const ssize_t n = ::read(g_tty, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  const std::string in(buffer, static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 0x03) return false;
    if (c == 0x1B) {
      // CSI / SS3 sequences of the cursor and function keys; a lone Escape
      const std::string rest = in.substr(i + 1);
      struct Seq { const char* text; Key key; bool extended; };
      static const Seq kSeqs[] = {
          {"[A", pcemu::keys::kUp, true},      {"[B", pcemu::keys::kDown, true},
          {"[C", {0x00, 0x4D, {}}, true},      {"[D", {0x00, 0x4B, {}}, true},
          {"OA", pcemu::keys::kUp, true},      {"OB", pcemu::keys::kDown, true},
          {"OP", pcemu::keys::F(1), false},    {"OQ", pcemu::keys::F(2), false},
          {"OR", pcemu::keys::F(3), false},    {"OS", pcemu::keys::F(4), false},
          {"[11~", pcemu::keys::F(1), false},  {"[12~", pcemu::keys::F(2), false},
          {"[13~", pcemu::keys::F(3), false},  {"[14~", pcemu::keys::F(4), false},
          {"[15~", pcemu::keys::F(5), false},  {"[17~", pcemu::keys::F(6), false},
          {"[18~", pcemu::keys::F(7), false},  {"[19~", pcemu::keys::F(8), false},
          {"[20~", pcemu::keys::F(9), false},  {"[21~", pcemu::keys::F(10), false},
          {"[H", {0x00, 0x47, {}}, true},      {"[F", {0x00, 0x4F, {}}, true},
          {"[1~", {0x00, 0x47, {}}, true},     {"[4~", {0x00, 0x4F, {}}, true},
          {"[3~", {0x00, 0x53, {}}, true},
      };
      bool matched = false;
      for (const Seq& s : kSeqs) {
        if (rest.rfind(s.text, 0) == 0) {
          keys.Type({s.key, false, s.extended});
          i += std::strlen(s.text);
          matched = true;
          break;
        }
      }
      if (!matched) keys.Type({pcemu::keys::kEsc, false, false});
      continue;
    }
    if (c == '\r' || c == '\n') keys.Type({pcemu::keys::kEnter, false, false});
    else if (c == 0x7F || c == 0x08) keys.Type({{0x08, 0x0E, {}}, false, false});
    else if (c == '\t') keys.Type({{0x09, 0x0F, {}}, false, false});
    else if (c >= 0x20 && c < 0x7F)
      keys.Type(pcemu::TypedChar(static_cast<char>(c)));
  }
  return true;
}

// ---- the run -------------------------------------------------------------

enum class Ending { kHandOver, kFloppy, kInterrupted, kFailed };

struct Session {
  explicit Session(const pcemu::PcDisk& d) : disk(d) {}

  const pcemu::PcDisk& disk;
  ScreenMirror mirror;
  pcemu::Keyboard keyboard;
  std::chrono::steady_clock::time_point powerOn, lastDraw;
  bool interrupted = false;
  bool floppy = false;
  std::string failure;

  std::uint32_t RealTicks() const {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - powerOn).count();
    return static_cast<std::uint32_t>(ms / kTickMs);
  }

  // Waits for the terminal up to `ms`, keeping the clock and the screen.
  // Returns whether a key went to the PC.
  bool Wait(EmbeddedPc& pc, int ms, bool atKeyWait) {
    pc.SetTicks(RealTicks());
    mirror.Draw(pc.Screen());
    pollfd p{g_tty, POLLIN, 0};
    // SIGTERM, SIGHUP and SIGINT end it as Ctrl+C does (with their own code).
    if (PendingEndSignal() != 0 ||
        (!keyboard.Waiting() && ::poll(&p, 1, ms) > 0 && !ReadKeys(keyboard))) {
      interrupted = true;
      if (!atKeyWait) pc.Abort();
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
      p.hooks.on_tick = [this](EmbeddedPc& m) {
        m.SetTicks(RealTicks());
        const auto now = std::chrono::steady_clock::now();
        if (now - lastDraw > std::chrono::milliseconds(20)) {
          mirror.Draw(m.Screen());
          lastDraw = now;
        }
      };
      p.limits.idle_polls = 1 << 30;
      p.limits.max_services = 1L << 40;
      p.limits.timeout_us = 0;
      // Each poll of the keyboard without a key: a tick's time for the terminal.
      p.hooks.on_idle_poll = [this](EmbeddedPc& m) { Wait(m, 10, false); };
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
        if (stop == Stop::kHandOver) {
          mirror.Draw(p.Screen());
          return Ending::kHandOver;
        }
        if (stop == Stop::kKeyWait) {
          while (!Wait(p, static_cast<int>(kTickMs), true) && !interrupted) {
          }
          if (interrupted) return Ending::kInterrupted;
          stop = p.Run();
          continue;
        }
        if (stop == Stop::kRestart) break;  // the menu's restart key: boot again
        failure = std::string("the boot code stopped (") + pcemu::StopName(stop) + ")";
        if (!p.trace.unknown_calls.empty()) failure += ": " + p.trace.unknown_calls.back();
        return Ending::kFailed;
      }
      // A restart keeps what the boot code wrote to the disk.
      pcemu::DiskDrive disk = std::move(pc->hard_disk);
      pc = pcemu::MakePc(this->disk);
      pc->hard_disk = std::move(disk);
    }
  }
};

// The opened disk as the PC sees it: the BIOS geometry and extensions of
// the program's own view, every read from the file or device.
pcemu::PcDisk PcDiskOf(FileDiskBackend& backend) {
  pcemu::PcDisk d;
  const int fd = backend.fd();
  d.read = [fd](std::uint64_t lba, std::uint8_t* sector) {
    return ::pread(fd, sector, 512, static_cast<off_t>(lba * 512)) == 512;
  };
  d.sectors = backend.totalSectors();
  const DiskGeometry& g = backend.geometry();
  d.cylinders = static_cast<unsigned>(g.Cylinders);
  d.heads = static_cast<unsigned>(g.Heads);
  d.sectorsPerTrack = static_cast<unsigned>(g.SectorsPerTrack);
  d.extensions = backend.mode() != BiosMode::NoExtensions;
  return d;
}

}  // namespace

bool PreviewAvailable(std::string* why) {
  if (pcemu::Unicorn() != nullptr) return true;
  if (why) *why = pcemu::UnicornProblem();
  return false;
}

BootCheckReport CheckInstalledTrack(FileDiskBackend& backend) {
  BootCheckReport r;
  if (!PreviewAvailable(&r.reason)) return r;
  r.available = true;
  const pcemu::PcDisk disk = PcDiskOf(backend);
  std::array<std::uint8_t, 512> sector1{};
  if (!disk.read(0, sector1.data()) || !bm::ConstSectorView(sector1.data()).HasManagerSignature()) {
    r.reaches = pcemu::ReachesName(pcemu::Reaches::kNothing);
    r.reason = "the boot manager is not installed";
    return r;
  }
  try {
    const pcemu::BootCheck check = pcemu::CheckBoot(disk);
    r.reaches = pcemu::ReachesName(check.reaches);
    r.reason = check.reason;
    r.instructions = check.instructions;
  } catch (const std::exception& e) {
    r.reaches = pcemu::ReachesName(pcemu::Reaches::kNothing);
    r.reason = e.what();
  }
  return r;
}

int RunPreview(const PlatformOptions& options, std::ostream& out, std::ostream& err) {
  std::string why;
  if (!PreviewAvailable(&why)) {
    err << "varno: --preview is not available: " << why << "\n";
    return 1;
  }
  OpenedDisk opened = OpenDisk(options, false);
  if (!opened.ok()) {
    err << opened.error << "\n";
    return 1;
  }
  const pcemu::PcDisk disk = PcDiskOf(*opened.disk);
  std::array<std::uint8_t, 512> original{};
  if (!disk.read(0, original.data())) {
    err << "varno: " << opened.disk->path() << ": sector 1 cannot be read\n";
    return 1;
  }
  if (!bm::ConstSectorView(original.data()).HasManagerSignature()) {
    err << "varno: " << opened.disk->path() << " holds no VARNO boot manager; nothing to preview\n";
    return 1;
  }
  RawTerminal terminal;
  if (!terminal.Enter(why)) {
    err << "varno: " << why << "\n";
    return 1;
  }
  std::unique_ptr<EmbeddedPc> pc;
  Session session(disk);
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
