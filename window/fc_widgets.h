// The widgets of the controls, as the form view sees them: made from a
// control, mirrored from the record. Their input goes to the view
// (fc_view.h), which hands it to the input rules (ui/forms.h).
#pragma once

#include <final/final.h>

#include <string>

#include "ui/forms.h"

namespace varno::ui::fc {

class FormView;

// A text as the toolkit's string, each character as the screen shows it.
finalcut::FString ToF(const std::string& utf8);

// The widget of control c, number idx of its form, in the form's window.
finalcut::FWidget* MakeWidget(finalcut::FWidget* window, FormView* view, int idx, const Control& c);

// Shows c's own state on its widget (caption or text, selection, value,
// items, listIndex, topIndex ...); shown is what the widget showed so far
// (fresh: nothing yet). May correct c where the widget decides (a
// multi-line box's topIndex, a listIndex past the end). True when the
// widget must be redrawn.
bool MirrorWidget(finalcut::FWidget* w, Control& c, const Control& shown, bool fresh);

}  // namespace varno::ui::fc
