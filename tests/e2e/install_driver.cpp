// The installation and the removal over a real disk image and a real
// floppy, without a terminal: the end-to-end tests' stand-in for the
// program's window until it runs under tmux.
//
//   varno_install_driver [--disk=IMG] [--floppy=PATH] [--geometry=C,H,S]
//                        [--fail-write-sector=N]
//                        install|fastinstall|remove [ANSWER ...]
//
// --fail-write-sector=N makes every write that covers sector N of
// cylinder 0, head 0 fail with status 20h, as a dying disk would.
//
// ANSWERs are the results given to the message boxes in order (1 OK,
// 2 Abbrechen, 6 Ja, 7 Nein). Every box is printed as one line
// "BOX <style> <title> | <text>" (line breaks as "/"), every notice text as
// "NOTICE <caption> | <text>". The exit code is the program's: 0, or the
// code the operation ended the program with; 3 when a box had no answer.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/disk_open.h"
#include "platform/floppy.h"
#include "trackops/installer.h"
#include "platform/platform_options.h"
#include "trackops/removal.h"
#include "base/program_end.h"
#include "unit/forwarding_backend.h"
#include "unit/program_rig.h"

namespace {

using namespace varno;

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = '/';
  return text;
}

class AnsweringUi : public ui::Ui {
 public:
  std::deque<int> answers;
  bool unanswered = false;

  int ShowMessage(const std::string& text, int style, const std::string& title) override {
    std::cout << "BOX " << style << " " << title << " | " << OneLine(text) << std::endl;
    if (answers.empty()) {
      unanswered = true;
      return ui::kResultCancel;
    }
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  void ShowModal(ui::Form& form) override {
    std::cout << "MODAL " << form.name << std::endl;
    form.Unload();
  }
  void ShowModeless(ui::Form& form) override { Update(form); }
  void CloseModeless(ui::Form&) override {}
  void Update(ui::Form& form) override {
    if (form.name == "Hinweis")
      std::cout << "NOTICE " << form.caption << " | " << OneLine(form("HwLbl").text) << std::endl;
  }
  void RunMain(ui::Form&) override {}
};

// Passes everything to the disk, but fails writes over one sector of track 0.
class FailingWrites final : public test::ForwardingBackend {
 public:
  FailingWrites(DiskBackend& disk, int sector) : ForwardingBackend(disk), sector_(sector) {}
  DiskStatus Write(int drive, int head, int cylinder, int sector, int count,
                   const std::uint8_t* buffer) override {
    if (cylinder == 0 && head == 0 && sector_ >= sector && sector_ < sector + count)
      return kStatusControllerFailure;
    return ForwardingBackend::Write(drive, head, cylinder, sector, count, buffer);
  }
  DiskStatus ExtendedWrite(int drive, std::uint64_t lba, int count,
                           const std::uint8_t* buffer) override {
    const std::uint64_t at = static_cast<std::uint64_t>(sector_ - 1);  // on track 0
    if (at >= lba && at < lba + static_cast<std::uint64_t>(count)) return kStatusControllerFailure;
    return ForwardingBackend::ExtendedWrite(drive, lba, count, buffer);
  }

 private:
  int sector_;
};

}  // namespace

int main(int argc, char* argv[]) {
  // The driver's own option, taken out before the program's are parsed.
  int failSector = 0;
  std::vector<char*> args;
  const std::string failOption = "--fail-write-sector=";
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]).rfind(failOption, 0) == 0)
      failSector = std::atoi(argv[i] + failOption.size());
    else
      args.push_back(argv[i]);
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  const ParsedOptions parsed = ParsePlatformOptions(argc, argv);
  if (!parsed.ok()) {
    std::cerr << parsed.error << "\n";
    return 2;
  }
  const std::vector<std::string> words = SplitCommandLine(parsed.options.commandLine);
  if (words.empty()) {
    std::cerr << "usage: varno_install_driver [options] install|fastinstall|remove [ANSWER ...]\n";
    return 2;
  }
  OpenedDisk opened = OpenDisk(parsed.options);
  if (!opened.ok()) {
    std::cerr << opened.error << "\n";
    return 2;
  }
  FailingWrites failing(*opened.disk, failSector);
  test::ProgramOver<AnsweringUi, test::QuietMachine> program(
      failSector > 0 ? static_cast<DiskBackend&>(failing) : *opened.disk);
  AnsweringUi& ui = program.ui;
  App& app = program.app;
  for (std::size_t i = 1; i < words.size(); ++i) ui.answers.push_back(std::atoi(words[i].c_str()));
  std::unique_ptr<Floppy> floppy = OpenFloppy(parsed.options.floppyPath);
  app.services.floppy = floppy.get();

  int code = 0;
  try {
    PrepareMainWindow(app);
    if (words[0] == "fastinstall") {
      app.CommandLine = "/FASTINST";
      ParseStartParameter(app);  // installs and ends the program
    } else if (words[0] == "install") {
      DispatchButton(app, 3);
    } else if (words[0] == "remove") {
      DispatchButton(app, 4);
    } else {
      std::cerr << "unknown operation " << words[0] << "\n";
      return 2;
    }
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  if (ui.unanswered) return 3;
  return code;
}
