#include "ui/fc_terminal.h"

#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "ui/fc_ui.h"

// Start-up without the answerback wait. While the toolkit starts, it writes
// ENQ (05h) and waits 150 ms for a terminal's answerback; its option
// --no-terminal-detection does not stop this (the detection resets the flag
// behind the option). Inside tmux or screen no answer can come: the
// multiplexer is the terminal and ignores ENQ. There, and only for that
// first 150 ms wait on standard input before the event loop runs (the
// toolkit sets the terminal up when the first window is shown), the wait is
// made a poll. Every other select() is passed on as it is.
namespace {
bool g_shortenAnswerback = false;
}

namespace varno::ui::fc {
void ShortenAnswerbackWait(bool on) { g_shortenAnswerback = on; }
}  // namespace varno::ui::fc

extern "C" int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                      struct timeval* timeout) {
  if (timeout && g_shortenAnswerback && nfds == STDIN_FILENO + 1 && readfds && !writefds &&
      !exceptfds && timeout->tv_sec == 0 && timeout->tv_usec == 150000) {
    g_shortenAnswerback = false;  // the first one only: the answerback
    timeout->tv_usec = 0;
  }
#ifdef SYS_select
  return static_cast<int>(syscall(SYS_select, nfds, readfds, writefds, exceptfds, timeout));
#else
  timespec ts{};
  if (timeout) {
    ts.tv_sec = timeout->tv_sec;
    ts.tv_nsec = timeout->tv_usec * 1000;
  }
  return pselect(nfds, readfds, writefds, exceptfds, timeout ? &ts : nullptr, nullptr);
#endif
}

namespace varno::ui {

std::string CheckTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return "varno: Kein Terminal: Ein- und Ausgabe müssen ein Terminal sein "
           "(mindestens 80 × 25 Zeichen).";
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return "varno: Die Größe des Terminals ist nicht zu ermitteln; nötig sind 80 × 25 Zeichen.";
  if (ws.ws_col < 80 || ws.ws_row < 25)
    return "varno: Das Terminal ist mit " + std::to_string(ws.ws_col) + " × " +
           std::to_string(ws.ws_row) + " Zeichen zu klein; nötig sind mindestens 80 × 25.";
  return "";
}

}  // namespace varno::ui
