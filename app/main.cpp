// varno: the program. Parses the platform's options, opens and locks the
// disk, checks the terminal, then runs the main window until the program
// ends; every path out of it returns an exit code here.
#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "dialogs/info.h"
#include "install/disk_open.h"
#include "install/disk_service.h"
#include "install/floppy.h"
#include "install/installer.h"
#include "install/linux_machine.h"
#include "install/platform_options.h"
#include "ui/fc_ui.h"

namespace {

int Run(int argc, char* argv[]) {
  using namespace varno;
  const ParsedOptions parsed = ParsePlatformOptions(argc, argv);
  if (!parsed.ok()) {
    std::cerr << "varno: " << parsed.error << "\nTry 'varno --help'.\n";
    return kUsageExitCode;
  }
  const PlatformOptions& options = parsed.options;
  if (options.help) {
    std::cout << UsageText();
    return 0;
  }
  if (options.version) {
    std::cout << kVersionText << "\n";
    return 0;
  }

  OpenedDisk opened = OpenDisk(options);
  if (!opened.ok()) {
    std::cerr << opened.error << "\n";
    return 1;
  }
  if (!opened.notice.empty()) std::cerr << opened.notice << "\n";

  if (const std::string problem = ui::CheckTerminal(); !problem.empty()) {
    std::cerr << (problem.rfind("varno: ", 0) == 0 ? "" : "varno: ") << problem << "\n";
    return 1;
  }

  // Lines meant for the user after the screen is given back.
  std::vector<std::string> closingLines;
  MachineHooks hooks;
  hooks.report = [&closingLines](const std::string& line) { closingLines.push_back(line); };
  LinuxMachine machine(opened.disk->kind(), opened.disk->path(), hooks);
  DiskService disk(*opened.disk);

  int code = 0;
  {
    std::unique_ptr<ui::Ui> view = ui::MakeFinalCutUi(argc, argv);
    std::unique_ptr<Floppy> floppy = OpenFloppy(options.floppyPath);
    App app(*view, machine, disk);
    app.CommandLine = options.commandLine;
    app.floppy = floppy.get();
    app.openInfo = ShowStartInfo;
    try {
      RunProgram(app);
    } catch (const ProgramEnd& end) {
      code = end.code;
    }
  }
  for (const std::string& line : closingLines) std::cerr << line << "\n";
  return code;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Texts are UTF-8; numbers are always formatted the C way (the country
  // setting's separator is applied where a size is shown).
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  return Run(argc, argv);
}
