// The controlling terminal (/dev/tty) taken over for a full-screen program
// that reads keys byte by byte: raw mode (no echo, no line editing, no
// signals from the keys, no flow control), the alternate screen with the
// cursor hidden. It is the controlling terminal rather than standard
// output, so that a result can go to standard output while it is shown.
#pragma once

#include <optional>
#include <string>

#include <termios.h>

namespace varno {

class RawTerminal {
 public:
  enum class Fault {
    kNone,
    kNoTerminal,  // no controlling terminal
    kTooSmall,    // fewer cells than asked for (columns(), rows())
    kNoRawMode,   // its settings cannot be read
  };

  RawTerminal() = default;
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  ~RawTerminal() { Leave(); }

  // Takes the terminal over when it has at least minColumns x minRows cells
  // (a terminal that does not tell its size is taken as large enough).
  Fault Enter(int minColumns, int minRows);
  // Gives it back as it was; nothing when it was not taken.
  void Leave();
  // The size it told at Enter (0 when it did not).
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  void Write(const std::string& text) const;
  // Whether input arrives within `ms` milliseconds.
  bool WaitForInput(int ms) const;
  // What the terminal has sent, without waiting (empty when nothing, or
  // when a signal interrupted the read); nullopt when the terminal is gone
  // (hung up, or reading fails).
  std::optional<std::string> Read() const;

 private:
  void Close();

  int fd_ = -1;
  termios saved_{};
  bool active_ = false;
  int columns_ = 0, rows_ = 0;
};

}  // namespace varno
