#include "window/fc_terminal.h"

#include <dlfcn.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <final/final.h>

#include "base/messages.h"
#include "platform/linux_machine.h"
#include "window/fc_series.h"
#include "window/fc_ui.h"

// ---------------------------------------------------------------------------
// Only the cells that changed go to the terminal.
//
// The toolkit sends every cell of a line range that was drawn again, also
// where the new cell is the one the terminal shows already (a window
// redrawn for a focus change, a window uncovered when a box closes). The
// program keeps a copy of what the terminal shows and marks the cells that
// are the same as needing no output, the toolkit's own flag for that, before
// the toolkit sends a line; once the line is sent the copy takes it over.
// The copy is dropped whenever the terminal may show something else (a
// cleared terminal, a new size, the program's "too small" note).
namespace varno::ui::fc {
namespace {

struct ShownScreen {
  int width = 0, height = 0;
  std::vector<finalcut::FChar> cells;
  std::vector<bool> known;  // per line: the terminal shows cells[line]
};

ShownScreen& Shown() {
  static ShownScreen* const screen = new ShownScreen;  // kept to the end
  return *screen;
}

std::vector<unsigned>& Marked() {
  static std::vector<unsigned>* const marked = new std::vector<unsigned>;
  return *marked;
}

bool SameCell(const finalcut::FChar& a, const finalcut::FChar& b) {
  // Byte 2 holds the toolkit's bookkeeping (no_changes, printed) besides
  // the width bits, which count.
  constexpr std::uint8_t kBookkeeping = 0x03;
  return a.ch == b.ch && a.encoded_char == b.encoded_char && a.fg_color == b.fg_color &&
         a.bg_color == b.bg_color && a.attr.byte[0] == b.attr.byte[0] &&
         a.attr.byte[1] == b.attr.byte[1] &&
         (a.attr.byte[2] & ~kBookkeeping) == (b.attr.byte[2] & ~kBookkeeping) &&
         a.attr.byte[3] == b.attr.byte[3];
}

// The line as the windows composed it, before the toolkit sent it (sending
// rewrites some fields of the cells: the encoded character, the character
// set bits): the copy compares lines of that kind only.
std::vector<finalcut::FChar>& Before() {
  static std::vector<finalcut::FChar>* const line = new std::vector<finalcut::FChar>;
  return *line;
}

void SkipCellsShown(finalcut::FVTerm::FTermArea* area, unsigned y) {
  Before().clear();
  if (!area || area->width <= 0) return;
  finalcut::FChar* const cells = series::Cells(area);
  auto* const changes = series::LineChanges(area);
  if (!cells || !changes) return;
  if (y < static_cast<unsigned>(area->height)) {
    const std::size_t w = static_cast<std::size_t>(area->width);
    Before().assign(cells + y * w, cells + (y + 1) * w);
    for (auto& c : Before()) c.attr.bit.no_changes = false;
  }
  ShownScreen& s = Shown();
  if (s.width != area->width || s.height != area->height) return;
  if (y >= static_cast<unsigned>(s.height) || !s.known[y]) return;
  auto& line = changes[y];
  if (line.xmin > line.xmax || line.trans_count != 0) return;
  const unsigned w = static_cast<unsigned>(area->width);
  finalcut::FChar* row = cells + static_cast<std::size_t>(y) * w;
  const finalcut::FChar* was = s.cells.data() + static_cast<std::size_t>(y) * w;
  unsigned xmin = line.xmin, xmax = std::min(line.xmax, w - 1);
  while (xmin <= xmax && SameCell(row[xmin], was[xmin])) ++xmin;
  while (xmax > xmin && SameCell(row[xmax], was[xmax])) --xmax;
  if (xmin > xmax) {  // nothing to send on this line
    line.xmin = w;
    line.xmax = 0;
    return;
  }
  line.xmin = xmin;
  line.xmax = xmax;
  for (unsigned x = xmin; x <= xmax; ++x)
    if (SameCell(row[x], was[x])) {
      row[x].attr.bit.no_changes = true;
      Marked().push_back(x);
    }
}

// The flags set above are taken back once the line is sent: they speak of
// this update only.
void UnmarkCells(finalcut::FVTerm::FTermArea* area, unsigned y) {
  if (Marked().empty()) return;
  finalcut::FChar* const cells = series::Cells(area);
  if (!cells) return;
  finalcut::FChar* row = cells + static_cast<std::size_t>(y) * static_cast<unsigned>(area->width);
  for (unsigned x : Marked()) row[x].attr.bit.no_changes = false;
  Marked().clear();
}

void NoteLineShown(const finalcut::FVTerm::FTermArea* area, unsigned y) {
  if (!area || area->width <= 0 || area->height <= 0) return;
  const auto* const changes = series::LineChanges(area);
  if (!changes || !series::Cells(area)) return;
  ShownScreen& s = Shown();
  if (s.width != area->width || s.height != area->height) {
    s.width = area->width;
    s.height = area->height;
    s.cells.assign(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height), {});
    s.known.assign(static_cast<std::size_t>(s.height), false);
  }
  if (y >= static_cast<unsigned>(s.height)) return;
  const auto& line = changes[y];
  // Sent whole (the toolkit clears the range once the line is out).
  const bool sent = line.xmin > line.xmax;
  s.known[y] = sent;
  if (!sent) return;
  const std::size_t w = static_cast<std::size_t>(s.width);
  if (Before().size() != w) {
    s.known[y] = false;
    return;
  }
  std::copy_n(Before().begin(), w, s.cells.begin() + static_cast<long>(y * w));
}

}  // namespace

void ForgetShownScreen() {
  ShownScreen& s = Shown();
  s.known.assign(s.known.size(), false);
}

}  // namespace varno::ui::fc

namespace finalcut {

bool FTermOutput::updateTerminalLine(uInt y) {
  using Original = bool (*)(FTermOutput*, uInt);
  static const auto original = reinterpret_cast<Original>(
      dlsym(RTLD_NEXT, "_ZN8finalcut11FTermOutput18updateTerminalLineEj"));
  varno::ui::fc::SkipCellsShown(vterm, y);
  const bool printed = original(this, y);
  varno::ui::fc::UnmarkCells(vterm, y);
  varno::ui::fc::NoteLineShown(vterm, y);
  return printed;
}

bool FTermOutput::VARNO_FC_CLEAR_TERMINAL(wchar_t fillchar) {
  using Original = bool (*)(FTermOutput*, wchar_t);
  static const auto original =
      reinterpret_cast<Original>(dlsym(RTLD_NEXT, varno::ui::fc::series::kClearTerminalSymbol));
  varno::ui::fc::ForgetShownScreen();
  return original(this, fillchar);
}

}  // namespace finalcut

// terminfo, declared here: <term.h> defines names such as "lines" as macros.
extern "C" {
struct term;
int setupterm(const char* name, int fd, int* error);
char* tigetstr(const char* capability);
struct term* set_curterm(struct term* terminal);
int del_curterm(struct term* terminal);
}

namespace varno::ui::fc {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Whether the toolkit may set the palette: with the sequence the terminal's
// entry names (initc), or with its own for an xterm (OSC 4) and through
// screen or tmux. For any other terminal without initc it would fall back to
// the Linux console's sequence (ESC ] P), which other terminals print or
// misread.
bool PaletteCanBeSet(const char* term) {
  if (!term || *term == '\0') return false;
  for (const char* family : {"xterm", "screen", "tmux"})
    if (std::strncmp(term, family, std::strlen(family)) == 0) return true;
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != 0) return false;
  const char* initc = tigetstr("initc");
  del_curterm(set_curterm(nullptr));  // the toolkit reads the entry itself
  return initc != nullptr && initc != reinterpret_cast<const char*>(-1);
}

// Terminal families that decode UTF-8 whatever the program's locale says.
bool SpeaksUtf8(const char* term) {
  if (!term) return false;
  static const char* const kFamilies[] = {
      "xterm", "tmux", "screen", "linux", "rxvt-unicode", "gnome", "vte", "konsole",
      "alacritty", "kitty", "foot", "st-", "putty", "mlterm", "wezterm", "iterm", "contour"};
  for (const char* f : kFamilies)
    if (std::strncmp(term, f, std::strlen(f)) == 0) return true;
  return false;
}

bool CodesetIsPlainAscii() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "ANSI_X3.4-1968") == 0 || std::strcmp(cs, "ASCII") == 0 ||
                std::strcmp(cs, "US-ASCII") == 0);
}

// The toolkit reads the locale again from the environment when it sets the
// terminal up, so the character type is put there; every other category
// keeps what the user chose.
void UseUtf8CharacterType() {
  if (const char* all = std::getenv("LC_ALL"); all && *all) {
    const std::string value = all;
    for (const char* cat : {"LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME"})
      setenv(cat, value.c_str(), 1);
    unsetenv("LC_ALL");
  }
  setenv("LC_CTYPE", "C.UTF-8", 1);
  std::setlocale(LC_CTYPE, "");
}

// The toolkit's widgets that run a timer (a button's press animation,
// scrolling while a button is held) keep it in one list.
class TimerPeek final : public finalcut::FObject {
 public:
  // Milliseconds until the next timer is due (0: due now), -1 for none.
  int MsUntilNextTimer() const {
    const auto* list = getTimerList();
    if (!list || list->empty()) return -1;
    const auto now = finalcut::FObject::getCurrentTime();
    long best = -1;
    for (const auto& t : *list) {
      if (t.id == 0 || !t.object) continue;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.timeout - now).count();
      const long ms = std::max<long>(0, static_cast<long>(left) + 1);
      if (best < 0 || ms < best) best = ms;
    }
    return static_cast<int>(std::min<long>(best, 1000L * 3600));
  }
};

}  // namespace

void PrepareTerminal() {
  // The toolkit writes through stdout and flushes after every update; the
  // standard buffer of a terminal (1 KiB) would cut each frame into pieces.
  // With room for a whole screen, a frame is one write. Nothing has been
  // written to stdout yet (a buffer can only be set before the first use).
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  if (CodesetIsPlainAscii() && SpeaksUtf8(std::getenv("TERM"))) UseUtf8CharacterType();
  // The font and title queries; the other three are window/fc_detection.cpp's.
  auto& options = finalcut::FStartOptions::getInstance();
  options.terminal_data_request = false;
  options.color_change = PaletteCanBeSet(std::getenv("TERM"));
}

void ConfigureToolkit() {
  finalcut::FKeyboard::setKeypressTimeout(static_cast<uint64_t>(kEscapeDelayMs) * 1000);
}

int PendingSignal() { return PendingEndSignal(); }

void TakeOverSignals() { TakeEndSignals(); }

void WaitForWork(unsigned long windows) {
  TakeOverSignals();
  auto& keyboard = finalcut::FKeyboard::getInstance();
  static unsigned long lastWindows = 0;
  static decltype(keyboard.getKeyPressedTime()) lastKey{};
  if (windows != lastWindows || keyboard.getKeyPressedTime() != lastKey) {
    lastWindows = windows;
    lastKey = keyboard.getKeyPressedTime();
    return;
  }
  if (keyboard.hasDataInQueue() || keyboard.hasPendingInput() ||
      finalcut::FVTerm::hasPendingTerminalUpdates())
    return;
  int timeout = -1;
  if (keyboard.getKeyBuffer()[0] != '\0') {
    // An Escape or an unfinished sequence: it counts once the key timeout
    // has passed without a further byte.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                           finalcut::FObject::getCurrentTime() - keyboard.getKeyPressedTime())
                           .count();
    const long limit = static_cast<long>(finalcut::FKeyboard::getKeypressTimeout() / 1000);
    timeout = static_cast<int>(std::max<long>(0, limit - since) + 1);
  }
  static const TimerPeek* const timers = new TimerPeek;  // kept to the end: no exit-time teardown
  if (const int t = timers->MsUntilNextTimer(); t >= 0 && (timeout < 0 || t < timeout)) timeout = t;
  if (timeout == 0) return;

  // Signals that must wake the wait are held until the wait itself, so one
  // that arrives between the checks and the wait is not lost.
  sigset_t hold, old;
  sigemptyset(&hold);
  sigaddset(&hold, SIGWINCH);
  for (int sig : kEndSignals) sigaddset(&hold, sig);
  sigprocmask(SIG_BLOCK, &hold, &old);
  if (PendingEndSignal() == 0 && !finalcut::FVTerm::getFOutput()->hasTerminalResized()) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t n = 1;
    if (finalcut::FMouseControl::getInstance().isGpmMouseEnabled() && gpm_fd >= 0) {
      fds[1].fd = gpm_fd;
      n = 2;
    }
    timespec ts{};
    timespec* tsp = nullptr;
    if (timeout > 0) {
      ts.tv_sec = timeout / 1000;
      ts.tv_nsec = static_cast<long>(timeout % 1000) * 1000000L;
      tsp = &ts;
    }
    ppoll(fds, n, tsp, &old);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool TerminalSize(int& columns, int& rows) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

bool TooSmall(int columns, int rows) { return columns < kMinColumns || rows < kMinRows; }

bool Compact(int rows) { return rows < kFullRows; }

void ScreenOrigin(int columns, int rows, int& column, int& row) {
  column = std::max(0, (columns - kMinColumns) / 2);
  row = std::max(0, (rows - kFullRows) / 2);
}

void WriteOut(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Terminals of the xterm kind: they take a title (OSC 0) and keep a stack
// of titles (CSI 22 t, CSI 23 t; one without the stack ignores those), and
// have an alternate screen (CSI ? 1049 h). The Linux console would print
// the text of a title.
bool XtermKind(const char* term) {
  if (!term) return false;
  static const char* const kFamilies[] = {
      "xterm", "tmux", "screen", "rxvt", "gnome", "vte", "konsole", "alacritty", "kitty",
      "foot", "st-", "putty", "mlterm", "wezterm", "iterm", "contour"};
  for (const char* f : kFamilies)
    if (std::strncmp(term, f, std::strlen(f)) == 0) return true;
  return false;
}

namespace {

bool g_titleKept = false;

}  // namespace

void ShowTooSmallNote(int columns, int rows) {
  ForgetShownScreen();
  std::string text = "\033[0m\033[H\033[2J";
  const std::string note = "Terminal zu klein: " + std::to_string(columns) + "x" + std::to_string(rows) +
                           ", mindestens " + std::to_string(kMinColumns) + "x" +
                           std::to_string(kMinRows);
  text += note.substr(0, static_cast<std::size_t>(std::max(1, columns)) *
                             static_cast<std::size_t>(std::max(1, rows)) - 1);
  WriteOut(text);
}

void ShowTitle(const std::string& caption) {
  if (!XtermKind(std::getenv("TERM"))) return;
  std::string text;
  if (!g_titleKept) text += "\033[22;0t";
  g_titleKept = true;
  std::string shown;
  for (char c : caption)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) shown += c;
  text += "\033]0;" + shown + "\007";
  WriteOut(text);
}

void RestoreTitle() {
  if (!g_titleKept) return;
  g_titleKept = false;
  WriteOut("\033[23;0t");
}

bool TypedAhead() {
  auto& keyboard = finalcut::FKeyboard::getInstance();
  if (keyboard.hasDataInQueue() || keyboard.hasPendingInput() || keyboard.hasUnprocessedInput())
    return true;
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

void DiscardInput() {
  tcflush(STDIN_FILENO, TCIFLUSH);
  auto& keyboard = finalcut::FKeyboard::getInstance();
  keyboard.clearKeyBuffer();
  if (finalcut::FMouseControl::getInstance().isGpmMouseEnabled() && gpm_fd >= 0) {
    for (int i = 0; i < 256; ++i) {
      pollfd fd{gpm_fd, POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0) break;
      Gpm_Event event{};
      if (Gpm_GetEvent(&event) <= 0) break;
    }
  }
}

}  // namespace varno::ui::fc

namespace varno::ui {

std::string CheckTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return "varno: " + Tr("no terminal: standard input and output must be a terminal "
                          "(at least 80 × 24 cells).");
  int columns = 0, rows = 0;
  if (!fc::TerminalSize(columns, rows))
    return "varno: " + Tr("the size of the terminal cannot be told; 80 × 24 cells are needed.");
  return "";
}

namespace {
void Woken(int) {}
}  // namespace

int WaitForRoom() {
  int columns = 0, rows = 0;
  if (!fc::TerminalSize(columns, rows) || !fc::TooSmall(columns, rows)) return 0;
  // Keys typed meanwhile are neither echoed nor kept; Ctrl+C stays a signal.
  termios saved{};
  const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (quiet) {
    termios t = saved;
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  // A resize (SIGWINCH) and the end signals wake the wait; they are held
  // outside it so that none is lost between a check and the wait.
  struct sigaction winch {}, oldWinch {};
  winch.sa_handler = Woken;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &oldWinch);
  fc::TakeOverSignals();
  sigset_t hold, old;
  sigemptyset(&hold);
  sigaddset(&hold, SIGWINCH);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&hold, sig);
  sigprocmask(SIG_BLOCK, &hold, &old);
  // On the alternate screen, where there is one: what the terminal showed
  // before stays.
  const bool alternate = fc::XtermKind(std::getenv("TERM"));
  if (alternate) fc::WriteOut("\033[?1049h");
  int code = 0;
  fc::ShowTooSmallNote(columns, rows);
  while (code == 0) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&fd, 1, nullptr, &old);
    if (const int sig = fc::PendingSignal(); sig != 0) {
      code = 128 + sig;
      break;
    }
    if (ready > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      code = 128 + SIGHUP;  // the terminal is gone
      break;
    }
    if (ready > 0) tcflush(STDIN_FILENO, TCIFLUSH);
    if (!fc::TerminalSize(columns, rows)) {
      code = 1;
      break;
    }
    if (!fc::TooSmall(columns, rows)) break;
    fc::ShowTooSmallNote(columns, rows);
  }
  fc::WriteOut(alternate ? "\033[0m\033[H\033[2J\033[?1049l" : "\033[0m\033[H\033[2J");
  if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGWINCH, &oldWinch, nullptr);
  return code;
}

}  // namespace varno::ui
