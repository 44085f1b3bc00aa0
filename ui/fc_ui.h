// The FINAL CUT binding of ui::Ui.
#pragma once

#include <memory>

#include "ui/forms.h"

namespace varno::ui {

// Creates the toolkit application on the current terminal.
std::unique_ptr<Ui> MakeFinalCutUi(int argc, char* argv[]);

}  // namespace varno::ui
