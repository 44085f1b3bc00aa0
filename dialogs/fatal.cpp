#include "dialogs/fatal.h"

#include "base/markup.h"
#include "base/program_end.h"
#include "platform/tones.h"
#include "ui/forms.h"

namespace varno {

std::string FatalBoxText(const std::string& message) {
  return ExpandMarkup(message) + LineBreak + LineBreak + "Das Programm wird daher abgebrochen.";
}

void FatalError(ui::Ui& ui, Machine& machine, const std::string& message) {
  ErrorTone(machine);
  ui.ShowMessage(FatalBoxText(message), ui::kOkOnly + ui::kCritical, ui::kProgramTitle);
  EndProgram(1);
}

void DiskReadFailed(ui::Ui& ui, Machine& machine) {
  FatalError(ui, machine, kDiskReadFailedMessage);
}

void DiskWriteFailed(ui::Ui& ui, Machine& machine) {
  FatalError(ui, machine, kDiskWriteFailedMessage);
}

}  // namespace varno
