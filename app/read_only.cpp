#include "app/read_only.h"

#include <array>

#include "app/app.h"
#include "base/markup.h"
#include "platform/tones.h"
#include "base/program_end.h"

namespace varno {

const std::string kReadOnlyStatusLine = "■ Die Platte ist schreibgeschützt.";
const std::string kReadOnlyRefusal =
    "Die Festplatte ist schreibgeschützt.\\nVARNO kann sie nur anzeigen, aber nichts auf ihr "
    "ändern.";

bool IsWritingOperation(int index) {
  // Neu, Löschen, Start festl., Installieren, Entfernen, Konfiguration,
  // Auf, Ab, Verstecken, Einblenden.
  static constexpr std::array<int, 10> kWriting{0, 1, 2, 3, 4, 5, 9, 10, 11, 12};
  for (int i : kWriting)
    if (i == index) return true;
  return false;
}

void GuardWritingOperations(App& app) {
  if (!app.ReadOnlyDisk) return;
  for (int i = 0; i < static_cast<int>(app.operations.size()); ++i) {
    if (!IsWritingOperation(i) || !app.operations[i]) continue;
    app.operations[i] = [](App& a) {
      WarningBeep(a.services.machine);
      a.services.ui.ShowMessage(ExpandMarkup(kReadOnlyRefusal), ui::kOkOnly + ui::kCritical,
                       ui::kProgramTitle);
      if (a.FastInstall) EndProgram(1);  // not reported as a success
    };
  }
}

}  // namespace varno
