/*
 * Talks to the user through a descriptor on the terminal itself: it saves the settings, turns echo
 * off for a secret, writes the prompt, gathers the answer byte by byte, then restores the settings
 * and closes. Failures inside the loop break out of it rather than return, so that the clean-up
 * below still runs.
 */
#include "platform/terminal_prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux_machine.h"

namespace varno {

namespace {

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::optional<std::string> AskOnTerminal(const std::string& prompt, bool secret) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios before {};
  const bool settings = ::tcgetattr(fd, &before) == 0;
  if (secret && settings) {
    termios quiet = before;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    ::tcsetattr(fd, TCSANOW, &quiet);
  }
  WriteAll(fd, prompt);
  std::optional<std::string> line = std::string();
  for (;;) {
    // The program's handler notes an end signal and lets the read go on:
    // it is looked at between short waits.
    if (PendingEndSignal() != 0) {
      line.reset();
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // Waits at most 100 ms, so a noted signal is seen soon even if nobody types.
    const int ready = ::poll(&p, 1, 100);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    char c = 0;
    if (ready < 0 || ::read(fd, &c, 1) != 1) {
      // End of input drops a half-typed line too.
      line.reset();
      break;
    }
    if (c == '\n') break;
    *line += c;
  }
  if (secret && settings) {
    ::tcsetattr(fd, TCSANOW, &before);
    // The user's Enter was not echoed, so the cursor still stands behind the prompt.
    WriteAll(fd, "\n");
  }
  ::close(fd);
  return line;
}

}  // namespace varno
