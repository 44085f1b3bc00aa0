/*
 * Switches the controlling terminal to full-screen raw mode, passes bytes to and from it, and
 * restores it. Enter has to return kNone before the other calls are of use, because they work on
 * the descriptor it opened. Leave acts only while active_ is set, so calling it twice, or again
 * from the destructor, does no harm.
 */
#include "platform/raw_terminal.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace varno {

RawTerminal::Fault RawTerminal::Enter(int minColumns, int minRows) {
  fd_ = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return Fault::kNoTerminal;
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0) {
    columns_ = ws.ws_col;
    rows_ = ws.ws_row;
  }
  if (columns_ != 0 && (columns_ < minColumns || rows_ < minRows)) {
    Close();
    return Fault::kTooSmall;
  }
  if (::tcgetattr(fd_, &saved_) != 0) {
    Close();
    return Fault::kNoRawMode;
  }
  termios raw = saved_;
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | ISTRIP);
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  // With both values at 0 a read returns at once, so waiting is left to the poll in WaitForInput.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &raw);
  active_ = true;
  Write("\x1b[?1049h\x1b[?25l\x1b[2J");
  return Fault::kNone;
}

void RawTerminal::Leave() {
  if (!active_) return;
  Write("\x1b[0m\x1b[?25h\x1b[?1049l");
  ::tcsetattr(fd_, TCSANOW, &saved_);
  active_ = false;
  Close();
}

void RawTerminal::Close() {
  ::close(fd_);
  fd_ = -1;
}

void RawTerminal::Write(const std::string& text) const {
  // write may take only part of the text, so the loop goes on behind what was taken.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool RawTerminal::WaitForInput(int ms) const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

std::optional<std::string> RawTerminal::Read() const {
  char buffer[64];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return std::string();
  if (n <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace varno
