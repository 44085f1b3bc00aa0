// The program as the tests build it: the disk service over a backend, a UI,
// a machine and the App over the three, wired as main() wires it (a file
// backend tells the kernel of new tables, the writing operations are
// refused on a disk that is only shown; drive A: is the test's to set).
//
//   ProgramOver r(backend);                   // over a backend the test owns
//   ProgramRig r(FakeDisk(200, 16, 63));      // over a fake disk of its own
//   ProgramRig<ScriptedUi, RecordingMachine, CorruptingDisk> c(FakeDisk(...));
//                                             // the service over c.layer
//   r.Prepare();                              // the main window, as at start-up
//   test::Click(r.app.mainForm, "Btn", 0);
//
// The UI defaults to ScriptedUi and the machine to RecordingMachine (include
// scripted_ui.h for them); the fuzz harnesses and the end-to-end tests'
// driver put in their own UI and QuietMachine, and the UI's constructor
// gets the arguments after the disk. This header needs no test framework.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/wiring.h"
#include "fake_disk.h"
#include "platform/disk_backends.h"
#include "platform/machine.h"
#include "base/program_end.h"

namespace varno::test {

class ScriptedUi;
class RecordingMachine;

// A machine that rings no bell, keeps nothing, always tells the same
// time, and whose restart ends the program with 0.
class QuietMachine : public Machine {
 public:
  void Tone(int, int) override {}
  std::tm Now() override {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 21;
    return t;
  }
  char DecimalSeparator() override { return ','; }
  [[noreturn]] void RestartMachine() override { EndProgram(0); }
};

template <typename View = ScriptedUi, typename Mach = RecordingMachine>
struct ProgramOver {
  template <typename... ViewArgs>
  explicit ProgramOver(DiskBackend& backend, ViewArgs&&... viewArgs)
      : service(backend), ui(std::forward<ViewArgs>(viewArgs)...), app(ui, machine, service) {}
  ProgramOver(const ProgramOver&) = delete;
  ProgramOver& operator=(const ProgramOver&) = delete;

  void Prepare() { PrepareMainWindow(app); }

  DiskService service;
  View ui;
  Mach machine;
  App app;
  // What the program would say on stderr after its window (the kernel's
  // refusals).
  std::vector<std::string> closingLines;
  RunWiring wiring{app, closingLines, dynamic_cast<FileDiskBackend*>(&service.backend()),
                   nullptr, ""};
};

namespace detail {
// Bases that hold the disk (and the decorator over it), so that they are
// made before the service over them.
template <typename Layer>
struct OwnedFakeDisk {
  explicit OwnedFakeDisk(FakeDisk d) : disk(std::move(d)) {}
  FakeDisk disk;
  Layer layer{disk};
  DiskBackend& backend() { return layer; }
};
template <>
struct OwnedFakeDisk<void> {
  explicit OwnedFakeDisk(FakeDisk d) : disk(std::move(d)) {}
  FakeDisk disk;
  DiskBackend& backend() { return disk; }
};
}  // namespace detail

// Layer, when given, is a decorator made over the disk (a ForwardingBackend
// taking FakeDisk&); the service then runs over it.
template <typename View = ScriptedUi, typename Mach = RecordingMachine, typename Layer = void>
struct ProgramRig : detail::OwnedFakeDisk<Layer>, ProgramOver<View, Mach> {
  template <typename... ViewArgs>
  explicit ProgramRig(FakeDisk d, ViewArgs&&... viewArgs)
      : detail::OwnedFakeDisk<Layer>(std::move(d)),
        ProgramOver<View, Mach>(this->backend(), std::forward<ViewArgs>(viewArgs)...) {}
};

}  // namespace varno::test
