#include "ui/fc_ui.h"

namespace varno::ui {

std::unique_ptr<Ui> MakeFinalCutUi(int, char*[]) { return nullptr; }

}  // namespace varno::ui
