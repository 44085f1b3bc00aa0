/*
 * Cuts one flat list of source strings into pages and shows each in its own box, in order, until
 * the last is confirmed or a cancel ends the program.
 */
#include "dialogs/info.h"

#include <cstring>

#include "dialogs/services.h"
#include "platform/machine.h"
#include "base/markup.h"
#include "ui/forms.h"
#include "platform/tones.h"
#include "base/program_end.h"

namespace varno {

std::string InfoPageText(int page) {
  std::string source;
  int current = 1;
  for (const char* s : InfoSourceStrings()) {
    if (std::strcmp(s, kInfoPageEnd) == 0) {
      // For page 2 the first "@" raises current to 2, the next three strings are joined and the
      // second "@" stops the scan.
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

void ShowInfo(Services& services) { ShowInfo(services.ui, services.machine); }


}  // namespace varno
