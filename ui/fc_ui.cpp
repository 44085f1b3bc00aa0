#include "ui/fc_ui.h"

namespace varno::ui {

std::unique_ptr<Ui> MakeFinalCutUi(int, char*[]) { return nullptr; }

}  // namespace varno::ui

namespace varno::ui {
std::string CheckTerminal() { return "the terminal binding is not built yet"; }
}  // namespace varno::ui
