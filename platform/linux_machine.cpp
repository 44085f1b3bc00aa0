/*
 * Supplies the Linux side of the machine: sound through /dev/tty, local time, the decimal
 * separator, termination signals and the restart. LinuxMachine does its outside work through
 * hooks, and the constructor fills in the real operation for each one left empty. Signals take
 * another path: the handler only stores the number in a global, which the program polls and
 * finally turns into its exit code. Once that code is decided, the same handler ends the process
 * itself.
 */
#include "platform/linux_machine.h"

#include "base/messages.h"
#include "platform/processes.h"
#include "base/program_end.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varno {

namespace {

void SleepSeconds(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The controlling terminal, opened once for the speaker and the bell.
int TerminalFd() {
  // A failed open is remembered as well: without a terminal the descriptor stays -1 and sound
  // calls do nothing. It is not closed here, as it serves until the process ends.
  static const int fd = [] {
    int f = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return f;
  }();
  return fd;
}

}  // namespace

SpeakerOps SystemSpeakerOps() {
  SpeakerOps ops;
  ops.isConsole = [] {
    const int fd = TerminalFd();
    if (fd < 0) return false;
    // Only a virtual console knows its keyboard type, and only there does
    // KIOCSOUND reach the speaker; silence it to see that we may use it.
    char type = 0;
    return ::ioctl(fd, KDGKBTYPE, &type) == 0 && ::ioctl(fd, KIOCSOUND, 0) == 0;
  };
  ops.setSound = [](int divisor) {
    const int fd = TerminalFd();
    if (fd >= 0) ::ioctl(fd, KIOCSOUND, divisor);
  };
  ops.bell = [] {
    const int fd = TerminalFd();
    if (fd >= 0) {
      // A bell that cannot be written is ignored; the tone's duration still passes.
      const ssize_t n = ::write(fd, "\a", 1);
      (void)n;
    }
  };
  ops.sleep = SleepSeconds;
  return ops;
}

Speaker::Speaker(SpeakerOps ops) : ops_(std::move(ops)) {}

void Speaker::Tone(int frequencyHz, int ticks) {
  // A negative tick count is treated as zero, so the tone has no duration.
  const double seconds = ticks > 0 ? ticks * kTickSeconds : 0.0;
  // Silence returns before the console is probed, so a pause touches no terminal.
  if (frequencyHz <= 0) {
    ops_.sleep(seconds);
    return;
  }
  // Asked at the first audible tone and then remembered, since the probe itself silences the
  // speaker.
  if (console_ < 0) console_ = ops_.isConsole() ? 1 : 0;
  if (console_ == 1) {
    // 440 Hz gives 1193182 / 440 = 2711. The timer takes 16 bits, so 18 Hz (66287) is cut to
    // 65535; a frequency above the clock would give 0, which means silence, and is raised to 1.
    int divisor = kPitClockHz / frequencyHz;
    if (divisor < 1) divisor = 1;
    if (divisor > 0xFFFF) divisor = 0xFFFF;
    ops_.setSound(divisor);
    ops_.sleep(seconds);
    // KIOCSOUND keeps sounding until told otherwise, so without this the tone would go on after
    // the call.
    ops_.setSound(0);
  } else {
    ops_.bell();
    ops_.sleep(seconds);
  }
}

char LocaleDecimalSeparator(const char* localeName) {
  // A locale object of its own: the program's global locale (and with it
  // printf and strtod) stays "C".
  locale_t loc = ::newlocale(LC_NUMERIC_MASK, localeName, static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return '.';
  const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
  // Other separators, including multi-byte ones, fall back to '.'. The text belongs to loc and
  // must be read before loc is freed.
  const char separator = (radix != nullptr && radix[0] == ',') ? ',' : '.';
  ::freelocale(loc);
  return separator;
}

namespace {

volatile sig_atomic_t g_endSignal = 0;
// Set once the exit code is decided: a signal after that has nothing left
// to wait for and ends the program at once, with its code.
volatile sig_atomic_t g_exitDecided = 0;

// Runs in signal context, so it only touches the two flags or calls _exit, which skips exit
// handlers and stream flushing. SIGTERM (15) after the decision ends the program with 143.
void NoteEndSignal(int sig) {
  if (g_exitDecided) ::_exit(128 + sig);
  if (g_endSignal == 0) g_endSignal = sig;
}

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

void TakeEndSignals() {
  for (const int sig : kEndSignals) {
    struct sigaction current {};
    // Already ours, so nothing to install; this makes repeated calls harmless.
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == NoteEndSignal) continue;
    struct sigaction sa {};
    sa.sa_handler = NoteEndSignal;
    sigemptyset(&sa.sa_mask);
    // Blocks the other two while the handler runs, so that a second signal cannot slip between its
    // test and its store and replace the first.
    for (const int other : kEndSignals) sigaddset(&sa.sa_mask, other);
    sa.sa_flags = SA_RESTART;  // a write in progress is not cut short
    ::sigaction(sig, &sa, nullptr);
  }
}

int PendingEndSignal() { return g_endSignal; }

int ExitCodeAfterSignals(int code) {
  // Must come before the read below: a signal arriving between the two lines then ends the program
  // with its own code instead of being lost.
  g_exitDecided = 1;
  const int sig = g_endSignal;
  return sig != 0 ? 128 + sig : code;
}

EndSignalsHeld::EndSignalsHeld() {
  sigset_t hold;
  sigemptyset(&hold);
  for (const int sig : kEndSignals) sigaddset(&hold, sig);
  ::sigprocmask(SIG_BLOCK, &hold, &before_);
}

EndSignalsHeld::~EndSignalsHeld() {
  // The saved mask is restored afterwards rather than the three being unblocked, so an inner hold
  // does not release the signals of an outer one.
  TakeEndSignals();
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

LinuxMachine::LinuxMachine(DiskKind kind, std::string diskPath, MachineHooks hooks)
    : kind_(kind), diskPath_(std::move(diskPath)), hooks_(std::move(hooks)) {
  if (!hooks_.tone) {
    speaker_ = std::make_shared<Speaker>(SystemSpeakerOps());
    // The lambda shares ownership of the speaker instead of capturing this, so the hook stays
    // valid even if the machine object is copied or moved.
    std::shared_ptr<Speaker> speaker = speaker_;
    hooks_.tone = [speaker](int f, int ticks) { speaker->Tone(f, ticks); };
  }
  if (!hooks_.flush) hooks_.flush = [] { ::sync(); };
  if (!hooks_.wait) hooks_.wait = [](int ticks) { SleepSeconds(ticks * kTickSeconds); };
  if (!hooks_.run)
    hooks_.run = [](const std::vector<std::string>& argv) { return RunProcess(argv); };
  if (!hooks_.report)
    hooks_.report = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

void LinuxMachine::Tone(int frequencyHz, int ticks) { hooks_.tone(frequencyHz, ticks); }

std::tm LinuxMachine::Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

char LinuxMachine::DecimalSeparator() { return LocaleDecimalSeparator(""); }

int LinuxMachine::EndSignal() { return PendingEndSignal(); }

const std::vector<std::string>& LinuxMachine::RebootCommand() {
  static const std::vector<std::string> command{"systemctl", "reboot"};
  return command;
}

void LinuxMachine::RestartMachine() {
  // Caches are flushed before the wait, and both come before either ending, so the disk has about
  // 2 s (36 / 18.2) to settle before a reboot is requested.
  hooks_.flush();
  hooks_.wait(kRestartWaitTicks);
  if (kind_ == DiskKind::Image) {
    hooks_.report("varno: " + TrFormat("the disk image \"%s\" is written and ready for its next "
                                       "start", {diskPath_}));
    // Relies on EndProgram not returning: going on from here would reboot the computer that merely
    // holds the image.
    EndProgram(0);
  }
  const int status = hooks_.run(RebootCommand());
  // A negative status means the command could not be started, a positive one is its own exit code;
  // the user is told which.
  if (status != 0) {
    hooks_.report("varno: " +
                  (status < 0 ? Tr("the system could not be asked to restart (systemctl reboot "
                                   "could not be run); the disk is written, please restart the "
                                   "computer yourself")
                              : TrFormat("the system could not be asked to restart (systemctl "
                                         "reboot failed with code %s); the disk is written, "
                                         "please restart the computer yourself",
                                         {std::to_string(status)})));
    EndProgram(1);
  }
  hooks_.report("varno: " + Tr("the system is restarting"));
  EndProgram(0);
}

}  // namespace varno
