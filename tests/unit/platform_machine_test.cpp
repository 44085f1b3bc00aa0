/*
 * Checks the Linux side of the machine layer: tones, restart, running programs, the decimal
 * separator and the clock. Most tests give a LinuxMachine the hooks of a Recorder, which turns
 * each hook call into one line of text in a shared list, so a test compares both what was called
 * and in which order. The hooks point back into the Recorder, which therefore has to outlive the
 * machine. Restart tests expect the call to leave by throwing ProgramEnd, and the locale tests
 * change environment variables only within a scope.
 */
#include "platform/linux_machine.h"
#include "platform/processes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/markup.h"
#include "platform/tones.h"
#include "base/program_end.h"

namespace varno {
namespace {

struct Recorder {
  std::vector<std::string> events;
  MachineHooks Hooks(int runResult = 0) {
    MachineHooks h;
    h.tone = [this](int f, int t) {
      events.push_back("tone " + std::to_string(f) + " " + std::to_string(t));
    };
    h.flush = [this] { events.push_back("flush"); };
    h.wait = [this](int t) { events.push_back("wait " + std::to_string(t)); };
    // runResult is captured by value, so every run call of these hooks gives the same result, and
    // nothing is really started.
    h.run = [this, runResult](const std::vector<std::string>& argv) {
      std::string line = "run";
      for (const auto& a : argv) line += " " + a;
      events.push_back(line);
      return runResult;
    };
    h.report = [this](const std::string& line) { events.push_back("report " + line); };
    return h;
  }
};

using Events = std::vector<std::string>;

TEST(LinuxMachineTones, WarningBeepAndErrorToneThroughTheSeam) {
  Recorder r;
  LinuxMachine machine(DiskKind::Image, "d.img", r.Hooks());
  WarningBeep(machine);
  EXPECT_EQ(r.events, (Events{"tone 3000 1", "tone 0 1", "tone 3000 1", "tone 0 2"}));
  r.events.clear();
  ErrorTone(machine);
  EXPECT_EQ(r.events, (Events{"tone 200 1", "tone 0 1", "tone 100 1", "tone 0 2"}));
}

// The speaker itself: on a console the timer divisor for the frequency,
// held for the ticks, then silence; elsewhere one bell per tone.
TEST(LinuxMachineTones, SpeakerOnConsoleAndElsewhere) {
  for (const bool console : {true, false}) {
    Events events;
    // Counted so that the check after the tones can show the console question is asked once per
    // Speaker, not once per tone.
    int consoleChecks = 0;
    SpeakerOps ops;
    ops.isConsole = [&] {
      ++consoleChecks;
      return console;
    };
    ops.setSound = [&](int d) { events.push_back("sound " + std::to_string(d)); };
    ops.bell = [&] { events.push_back("bell"); };
    ops.sleep = [&](double s) {
      // The cast truncates, so 0.5 is added to round to whole milliseconds: one tick of about 54.9
      // ms becomes 55, two become 110.
      events.push_back("sleep " + std::to_string(static_cast<int>(s * 1000 + 0.5)));
    };
    Speaker speaker(ops);
    speaker.Tone(3000, 1);
    speaker.Tone(0, 2);
    speaker.Tone(100, 1);
    if (console) {
      // The timer runs at about 1193180 Hz: divided by 3000 that is 397.7, cut to 397, and by 100
      // it is 11931.8, cut to 11931. The pause of two ticks adds only a sleep, as the sound is
      // already off.
      EXPECT_EQ(events, (Events{"sound 397", "sleep 55", "sound 0", "sleep 110", "sound 11931",
                                "sleep 55", "sound 0"}));
    } else {
      EXPECT_EQ(events, (Events{"bell", "sleep 55", "sleep 110", "bell", "sleep 55"}));
    }
    EXPECT_EQ(consoleChecks, 1);
  }
}

TEST(LinuxMachineRestart, ImageEndsTheProgramWithZero) {
  Recorder r;
  LinuxMachine machine(DiskKind::Image, "/tmp/x.img", r.Hooks());
  try {
    machine.RestartMachine();
    FAIL() << "RestartMachine returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 0);
  }
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_EQ(r.events[0], "flush");
  EXPECT_EQ(r.events[1], "wait 36");
  EXPECT_NE(r.events[2].find("report "), std::string::npos);
  EXPECT_NE(r.events[2].find("/tmp/x.img"), std::string::npos);
  EXPECT_NE(r.events[2].find("ready for its next start"), std::string::npos);
}

TEST(LinuxMachineRestart, BlockDeviceAsksForAnOrderlyReboot) {
  Recorder r;
  LinuxMachine machine(DiskKind::BlockDevice, "/dev/sdz", r.Hooks(0));
  try {
    machine.RestartMachine();
    FAIL() << "RestartMachine returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 0);
  }
  // At least three, not exactly three: what follows a successful reboot request is left open here.
  ASSERT_GE(r.events.size(), 3u);
  EXPECT_EQ(r.events[0], "flush");
  EXPECT_EQ(r.events[1], "wait 36");
  EXPECT_EQ(r.events[2], "run systemctl reboot");
}

TEST(LinuxMachineRestart, FailedRebootIsReportedAndEndsNonZero) {
  // 1 stands for a program that ran and failed, -1 for one that could not be started, as
  // RunProcess reports it.
  for (const int result : {1, -1}) {
    Recorder r;
    LinuxMachine machine(DiskKind::BlockDevice, "/dev/sdz", r.Hooks(result));
    try {
      machine.RestartMachine();
      FAIL() << "RestartMachine returned";
    } catch (const ProgramEnd& end) {
      EXPECT_NE(end.code, 0);
    }
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[2], "run systemctl reboot");
    EXPECT_NE(r.events[3].find("restart"), std::string::npos) << r.events[3];
  }
}

// The default runner executes programs directly, without a shell.
TEST(RunProcess, ExitStatusAndMissingProgram) {
  EXPECT_EQ(RunProcess({"true"}), 0);
  EXPECT_EQ(RunProcess({"false"}), 1);
  EXPECT_EQ(RunProcess({"sh", "-c", "exit 7"}), 7);
  EXPECT_EQ(RunProcess({"varno-no-such-program-here"}), -1);
  EXPECT_EQ(RunProcess({"true; false"}), -1);  // no shell parses this
  // An empty argument list names no program, so it counts as one that could not be started.
  EXPECT_EQ(RunProcess({}), -1);
  std::string out, err;
  EXPECT_EQ(RunProcess({"sh", "-c", "echo out; echo err >&2; exit 3"}, &out, &err), 3);
  EXPECT_EQ(out, "out\n");
  EXPECT_EQ(err, "err\n");
  // Standard input is empty, so no question of a program can wait.
  EXPECT_EQ(RunProcess({"sh", "-c", "cat; echo done"}, &out, nullptr), 0);
  // The earlier "out" is gone, so a run replaces the text in the string instead of appending to
  // it.
  EXPECT_EQ(out, "done\n");
}

// Sets a variable, or removes it when value is null, and puts the former state back at the end of
// the scope. The old value is copied because setenv may invalidate the pointer from getenv; had_
// keeps a variable that was unset apart from one that was empty.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// newlocale only builds a locale object and leaves the process's own locale alone; a null result
// means the locale is not installed.
bool GermanLocaleExists() {
  locale_t loc = ::newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;
  ::freelocale(loc);
  return true;
}

TEST(DecimalSeparator, FromTheLocale) {
  EXPECT_EQ(LocaleDecimalSeparator("C"), '.');
  EXPECT_EQ(LocaleDecimalSeparator("POSIX"), '.');
  EXPECT_EQ(LocaleDecimalSeparator("xx_NOWHERE.UTF-8"), '.');
  Recorder r;
  LinuxMachine machine(DiskKind::Image, "d.img", r.Hooks());
  {
    ScopedEnv all("LC_ALL", "C.UTF-8");
    EXPECT_EQ(machine.DecimalSeparator(), '.');
  }
  // The skip returns from the test, so the checks above still count where the German locale is
  // missing.
  if (!GermanLocaleExists()) GTEST_SKIP() << "de_DE.UTF-8 is not installed (tools/deps.sh makes it)";
  EXPECT_EQ(LocaleDecimalSeparator("de_DE.UTF-8"), ',');
  {
    // LC_ALL would override the other two, so it is removed; then LC_NUMERIC has to win over LANG.
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv lang("LANG", "C");
    ScopedEnv numeric("LC_NUMERIC", "de_DE.UTF-8");
    EXPECT_EQ(machine.DecimalSeparator(), ',');
  }
  {
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(machine.DecimalSeparator(), ',');
    // The program's own number formatting stays in the C locale.
    char text[16];
    // snprintf follows the process's locale, so this would print "1,5" if the query above had
    // switched it and left it so.
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
  }
  {
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv numeric("LC_NUMERIC", nullptr);
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(machine.DecimalSeparator(), ',');
  }
}

TEST(LinuxMachineClock, NowIsTheLocalTime) {
  Recorder r;
  LinuxMachine machine(DiskKind::Image, "d.img", r.Hooks());
  const std::time_t before = std::time(nullptr);
  std::tm now = machine.Now();
  const std::time_t after = std::time(nullptr);
  // mktime reads the fields as local time, so a UTC answer would fall outside the two readings
  // wherever the zone differs from UTC.
  const std::time_t seen = std::mktime(&now);
  EXPECT_GE(seen, before);
  EXPECT_LE(seen, after);
}

}  // namespace
}  // namespace varno
