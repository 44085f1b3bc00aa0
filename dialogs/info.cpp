#include "dialogs/info.h"

#include <cstring>

#include "app/app.h"
#include "dialogs/help.h"
#include "install/machine.h"
#include "install/markup.h"
#include "ui/forms.h"

namespace varno {

std::string InfoPageText(int page) {
  std::string source;
  int current = 1;
  for (const char* s : InfoSourceStrings()) {
    if (std::strcmp(s, kInfoPageEnd) == 0) {
      if (current == page) break;
      ++current;
      continue;
    }
    if (current == page) source += s;
  }
  return ExpandMarkup(source);
}

std::string InfoPageTitle(int page) {
  return "Info zu " + ui::kProgramTitle + ", Seite" + NumberText(page) + " von 4";
}

void ShowInfo(ui::Ui& ui, Machine& machine) {
  WarningBeep(machine);
  for (int page = 1; page <= kInfoPageCount; ++page) {
    const int answer = ui.ShowMessage(InfoPageText(page), ui::kOkCancel, InfoPageTitle(page));
    if (answer == ui::kResultCancel) EndProgram(0);
  }
}

void RegisterHelpAndInfo(App& app) {
  app.operations[7] = [](App& a) { ShowInfo(a.ui, a.machine); };
  app.operations[8] = [](App& a) { ShowHelp(a.ui); };
  app.openInfo = [](App& a) {
    // The main window stands behind the pages.
    a.ui.Update(a.mainForm);
    ShowInfo(a.ui, a.machine);
  };
}

}  // namespace varno
