// The FINAL CUT binding of ui::Ui.
#pragma once

#include <memory>
#include <string>

#include "ui/forms.h"

namespace varno::ui {

// Creates the toolkit application on the current terminal.
std::unique_ptr<Ui> MakeFinalCutUi(int argc, char* argv[]);

}  // namespace varno::ui

namespace varno::ui {
// Why the program cannot draw on this terminal ("" when it can): no
// terminal at all, or one smaller than 80 x 25.
std::string CheckTerminal();
}  // namespace varno::ui
