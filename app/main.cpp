// varno: the program. Parses the platform's options (a bad command line
// ends it with code 2 before anything is opened or created), checks the
// terminal, opens and locks the disk (creating the default image only when
// all that is in order), then runs the main window until the program ends;
// every path out of it returns an exit code here. --list prints the disk's
// picture instead, without a terminal, --dump and --apply the disk as a
// script and a script onto the disk, and "/FASTINST" with no terminal at
// hand installs without a window, its boxes as lines on stderr.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/app.h"
#include "app/apply.h"
#include "app/box_lines.h"
#include "app/listing.h"
#include "app/preview.h"
#include "app/wiring.h"
#include "dialogs/admin_login.h"
#include "dialogs/info.h"
#include "platform/disk_open.h"
#include "platform/disk_service.h"
#include "platform/floppy.h"
#include "trackops/installer.h"
#include "platform/linux_machine.h"
#include "base/messages.h"
#include "platform/platform_options.h"
#include "ui/line_ui.h"
#include "base/program_end.h"

// The window's binding (FINAL CUT, window/), linked into the program; its
// entry points are all of it the program calls.
extern "C" varno::ui::Ui* VarnoMakeUi(int argc, char* argv[]);
extern "C" void VarnoCheckTerminal(std::string* problem);
extern "C" int VarnoWaitForRoom();

namespace {

int Run(int argc, char* argv[]) {
  using namespace varno;
  const ParsedOptions parsed = ParsePlatformOptions(argc, argv);
  if (!parsed.ok()) {
    std::cerr << "varno: " << parsed.error << "\n" << Tr("Try 'varno --help'.") << "\n";
    return kUsageExitCode;
  }
  const PlatformOptions& options = parsed.options;
  if (options.help || options.version || options.list || options.preview || options.dump ||
      options.apply)
    HoldStandardOutput();
  if (options.help) {
    std::cout << Tr(UsageText());
    return ExitCodeAfterOutput(0);
  }
  if (options.version) {
    std::cout << VersionText();
    return ExitCodeAfterOutput(0);
  }

  const std::vector<std::string> words = SplitCommandLine(options.commandLine);
  const std::string startWord = words.empty() ? "" : words.front();
  // A mistyped start word (or a disk name that names nothing) with no disk
  // to show it on: said here, before anything is opened or made.
  struct stat st {};
  if (!startWord.empty() && !IsStartWord(startWord) && options.diskPathIsDefault &&
      stat(options.diskPath.c_str(), &st) != 0 && errno == ENOENT) {
    std::cerr << "varno: " << TrFormat("unknown start word '%s'", {startWord}) << "\n"
              << Tr("Try 'varno --help'.") << "\n";
    return kUsageExitCode;
  }

  if (options.dump) return ExitCodeAfterOutput(PrintDump(options, std::cout, std::cerr));
  if (options.apply) return ExitCodeAfterOutput(RunApply(options, std::cout, std::cerr));
  if (options.list) return ExitCodeAfterOutput(PrintListing(options, std::cout, std::cerr));
  if (options.preview) return ExitCodeAfterOutput(RunPreview(options, std::cout, std::cerr));

  // The disk is checked and locked first; the default image, when it is
  // missing, is only made once the terminal has passed its check too.
  OpenedDisk opened = OpenDisk(options, false);
  const bool create = !opened.ok() && opened.missing && options.diskPathIsDefault &&
                      !options.readOnly;
  if (!opened.ok() && !create) {
    std::cerr << opened.error << "\n";
    return 1;
  }
  // "/FASTINST" needs no terminal: without one it runs on lines (stderr),
  // and the toolkit is not even started.
  const char* term = std::getenv("TERM");
  const bool fastInstall = IsFastInstallWord(startWord);
  bool withoutTerminal = fastInstall && (term == nullptr || *term == '\0' ||
                                         !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO));
  if (!withoutTerminal) {
    std::string problem;
    VarnoCheckTerminal(&problem);
    if (!problem.empty() && fastInstall) {
      withoutTerminal = true;
    } else if (!problem.empty()) {
      std::cerr << (problem.rfind("varno: ", 0) == 0 ? "" : "varno: ") << problem << "\n";
      return 1;
    } else if (const int code = VarnoWaitForRoom(); code != 0) {
      // A terminal too small for the window: its note stood until it ended.
      return code;
    }
  }
  if (create) {
    opened = OpenDisk(options);
    if (!opened.ok()) {
      std::cerr << opened.error << "\n";
      return 1;
    }
  }
  if (!opened.notice.empty()) std::cerr << opened.notice << "\n";

  // Lines meant for the user after the screen is given back.
  std::vector<std::string> closingLines;
  MachineHooks hooks;
  hooks.report = [&closingLines](const std::string& line) { closingLines.push_back(line); };
  if (withoutTerminal) {
    // No screen to give back: lines go out at once, and no bell rings.
    hooks.report = [](const std::string& line) { std::cerr << line << std::endl; };
    hooks.tone = [](int, int) {};
  }
  LinuxMachine machine(opened.disk->kind(), opened.disk->path(), hooks);
  DiskService disk(*opened.disk);

  int code = 0;
  {
    std::unique_ptr<ui::Ui> view;
    if (withoutTerminal) view = std::make_unique<ui::LineUi>(std::cerr, BoxLineText);
    else view.reset(VarnoMakeUi(argc, argv));
    App app(*view, machine, disk);
    app.CommandLine = options.commandLine;
    app.openInfo = [](App& a) { ShowInfo(a.services); };
    app.ReadOnlyDisk = opened.disk->readOnly();
    app.DiskName = opened.disk->path();
    app.DiskIsDevice = opened.disk->kind() == DiskKind::BlockDevice;
    // Drive A:, the kernel told of every new table of a block device, the
    // refusals of a disk that is only shown; what went wrong is said when
    // the program ends.
    RunWiring wiring(app, closingLines, opened.disk.get(), OpenFloppy(options.floppyPath),
                     options.floppyPath);
    if (withoutTerminal) {
      // The login would need a terminal: refused, not skipped.
      app.administratorLogin = [](App& a) {
        if (!AdministratorExists(a.services)) return;
        a.services.machine.Report(
            "varno: " + Tr("/FASTINST needs the administrator login of the installed boot "
                           "manager, and the login needs a terminal; nothing was written"));
        EndProgram(kLoginRefusedExitCode);
      };
    }
    try {
      if (withoutTerminal) RunFastInstallWithoutWindow(app);
      else RunProgram(app);
    } catch (const ProgramEnd& end) {
      code = end.code;
    }
    wiring.ReportFloppy();
  }
  for (const std::string& line : closingLines) std::cerr << line << "\n";
  return code;
}

}  // namespace

int main(int argc, char* argv[]) {
  // SIGTERM, SIGHUP and SIGINT end the program with 128 + N from the first
  // instant on, never in the middle of a write.
  varno::TakeEndSignals();
  // Texts are UTF-8; numbers are always formatted the C way (the country
  // setting's separator is applied where a size is shown).
  std::setlocale(LC_ALL, "");
  varno::InitMessages();
  std::setlocale(LC_NUMERIC, "C");
  return varno::ExitCodeAfterSignals(Run(argc, argv));
}
