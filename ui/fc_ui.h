// The FINAL CUT binding of ui::Ui.
#pragma once

#include <memory>
#include <string>

#include "ui/forms.h"

namespace varno::ui {

// Creates the toolkit application on the current terminal. argv[0] names
// the program; the rest of the user's command line is never shown to the
// toolkit (it would take "--help" and friends for itself).
std::unique_ptr<Ui> MakeFinalCutUi(int argc, char* argv[]);

// Call before MakeFinalCutUi and before anything is drawn: "" when standard
// input and output are a terminal of at least 80 x 25 cells, else the text
// to print on stderr (the program then ends with a non-zero code).
std::string CheckTerminal();

}  // namespace varno::ui
