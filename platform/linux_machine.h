// The machine on Linux: tones on the console speaker or the terminal bell,
// the clock, the locale's decimal separator, and the restart, which depends
// on what the disk is (an image has no machine of its own).
#pragma once

#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk_backends.h"
#include "platform/machine.h"

namespace varno {

// Divisor of the PC timer for a tone (1193182 Hz / frequency).
inline constexpr int kPitClockHz = 1193182;
// RestartMachine waits this many ticks after the flush, about 2 s.
inline constexpr int kRestartWaitTicks = 36;

// Low-level operations of the tone generator, replaceable in tests.
struct SpeakerOps {
  // True when the terminal is a Linux virtual console whose speaker we may
  // drive (KIOCSOUND answers).
  std::function<bool()> isConsole;
  // KIOCSOUND with the timer divisor; 0 silences the speaker.
  std::function<void(int divisor)> setSound;
  // Rings the terminal bell ("\a" to the terminal).
  std::function<void()> bell;
  std::function<void(double seconds)> sleep;
};

// The operations on the real terminal (/dev/tty).
SpeakerOps SystemSpeakerOps();

// A tone of frequency f for n ticks: on a console the speaker sounds for
// n ticks; elsewhere the bell rings once and the time passes; f = 0 is
// silence of n ticks.
class Speaker {
 public:
  explicit Speaker(SpeakerOps ops);
  void Tone(int frequencyHz, int ticks);

 private:
  SpeakerOps ops_;
  int console_ = -1;  // -1 not yet known, else 0/1
};

struct MachineHooks {
  // Sink of Tone(); default: a Speaker on the terminal.
  std::function<void(int frequencyHz, int ticks)> tone;
  // Flushes file-system and disk caches; default: sync().
  std::function<void()> flush;
  // Waits the given number of ticks; default: sleeps ticks / 18.2 s.
  std::function<void(int ticks)> wait;
  // Runs a program (no shell) and gives its exit status, or -1 when it could
  // not be started; default: fork/exec and wait.
  std::function<int(const std::vector<std::string>& argv)> run;
  // A line for the user after the screen is released; default: stderr.
  std::function<void(const std::string& line)> report;
};

class LinuxMachine final : public Machine {
 public:
  // `kind` decides how RestartMachine restarts; `diskPath` names the image
  // in the closing line.
  LinuxMachine(DiskKind kind, std::string diskPath, MachineHooks hooks = {});

  void Tone(int frequencyHz, int ticks) override;
  std::tm Now() override;
  // From LC_NUMERIC of the environment (LC_ALL, LC_NUMERIC, LANG): ','
  // when the locale's decimal point is a comma, '.' otherwise.
  char DecimalSeparator() override;
  // Flush, wait 36 ticks, then: for an image, a line that the image is
  // ready for its next start and the end of the program with code 0; for a
  // block device, `systemctl reboot` (an orderly reboot by the init
  // system), then the end with code 0, or on failure a message and code 1.
  // Leaves through EndProgram (ProgramEnd).
  [[noreturn]] void RestartMachine() override;
  void Report(const std::string& line) override { hooks_.report(line); }
  int EndSignal() override;

  // The reboot command used for a block device.
  static const std::vector<std::string>& RebootCommand();

 private:
  DiskKind kind_;
  std::string diskPath_;
  MachineHooks hooks_;
  std::shared_ptr<Speaker> speaker_;
};

// The decimal separator of LC_NUMERIC for the given locale name ("" = from
// the environment); '.' when the locale does not exist.
char LocaleDecimalSeparator(const char* localeName);

// SIGTERM, SIGHUP and SIGINT end the program with 128 + the signal's number,
// never in the middle of a write: the program's own handler only notes the
// first of them (SA_RESTART, so a transfer in progress is not cut short),
// and the program ends where it looks: the event loop between two events,
// the end of the main window (after "/FASTINST" has run to its end), the
// end of main. Taken at the very start of main and again after anything
// that puts handlers of its own in (the toolkit does at its start and
// takes them away at its end).
void TakeEndSignals();
// The first of the three that arrived, else 0.
int PendingEndSignal();
// 128 + the pending signal when there is one, else code. Called once, as
// the program ends: a signal from then on ends it at once with 128 + N
// (what is left, the libraries' own clean-up, is not waited for).
int ExitCodeAfterSignals(int code);

// While it lives, the three signals are blocked: around code that installs
// or removes handlers of its own. At its end the program's handler is put
// back first, then the signals are let through again, so that one that
// came meanwhile reaches that handler and no other.
class EndSignalsHeld {
 public:
  EndSignalsHeld();
  ~EndSignalsHeld();
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  sigset_t before_;
};


}  // namespace varno
