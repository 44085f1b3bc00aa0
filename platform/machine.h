// The parts of the machine the program uses besides the disk: the tone
// generator, the clock, the country setting and the restart.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace varno {

// One timer tick of the PC system timer, 1/18.2 s.
inline constexpr double kTickSeconds = 1.0 / 18.2;

class Machine {
 public:
  virtual ~Machine() = default;
  // A tone of the given frequency for the given number of timer ticks;
  // frequency 0 is silence of that length.
  virtual void Tone(int frequencyHz, int ticks) = 0;
  // The current local date and time.
  virtual std::tm Now() = 0;
  // The decimal separator of the country setting: "," or ".".
  virtual char DecimalSeparator() = 0;
  // Flush, wait 36 ticks, restart. Does not return (ends the program).
  [[noreturn]] virtual void RestartMachine() = 0;
  // A line for the user on stderr (on the real terminal: once the screen
  // is given back).
  virtual void Report(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }
  // The signal that has asked the program to end (SIGTERM, SIGHUP, SIGINT),
  // else 0. It ends the program once the work in progress is done; work
  // that has not begun is not begun.
  virtual int EndSignal() { return 0; }
};


}  // namespace varno
