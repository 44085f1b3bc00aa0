/*
 * Turns message markup into text and ends the program after fatal errors. The two disk helpers go
 * through FatalError, which sounds the tone, shows the box and then calls EndProgram. That throws
 * ProgramEnd, so destructors run on the way up and control never returns to the code that hit the
 * error.
 */
#include "install/markup.h"

#include <cctype>

#include "install/machine.h"
#include "ui/forms.h"

namespace varno {

void EndProgram(int code) { throw ProgramEnd{code}; }

std::string ExpandMarkup(const std::string& text) {
  std::string result;
  bool escape = false;
  for (char c : text) {
    if (escape) {
      // The cast is needed because toupper is undefined for negative char values, which non-ASCII
      // letters can have.
      const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (u == 'H') c = '"';
      else if (u == 'N') c = '\r';
      else if (u == 'L') c = '\n';
      escape = false;
    } else {
      escape = (c == '\\');
    }
    // An opening backslash is held back here; a doubled one comes out once, since the second is
    // taken as the escaped character.
    if (!escape) result += c;
  }
  return result;
}

std::string NumberText(long long value) {
  // BASIC's Str$: a blank in front of non-negative numbers, the sign otherwise.
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

void WarningBeep(Machine& machine) {
  for (int i = 1; i <= 2; ++i) {
    machine.Tone(3000, 1);
    machine.Tone(0, i);
  }
}

void ErrorTone(Machine& machine) {
  machine.Tone(200, 1);
  machine.Tone(0, 1);
  machine.Tone(100, 1);
  machine.Tone(0, 2);
}

void FatalError(ui::Ui& ui, Machine& machine, const std::string& message) {
  ErrorTone(machine);
  const std::string text =
      ExpandMarkup(message) + LineBreak + LineBreak + "Das Programm wird daher abgebrochen.";
  ui.ShowMessage(text, ui::kOkOnly + ui::kCritical, ui::kProgramTitle);
  EndProgram(1);
}

void DiskReadFailed(ui::Ui& ui, Machine& machine) {
  FatalError(ui, machine, "Von der Festplatte konnte nicht gelesen werden.");
}

void DiskWriteFailed(ui::Ui& ui, Machine& machine) {
  FatalError(ui, machine, "Auf die Festplatte konnte nicht geschrieben werden.");
}

}  // namespace varno
