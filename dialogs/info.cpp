#include "dialogs/info.h"

#include <cstring>

#include "app/app.h"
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

void ShowInfo(App& app) { ShowInfo(app.ui, app.machine); }

void ShowStartInfo(App& app) { ShowInfo(app.ui, app.machine); }

}  // namespace varno
