// Typing names and passwords that end up in the boot track: the boot menu
// and the boot-time login know code page 437 only, so a character it cannot
// hold is refused as it is typed, with a hint, rather than stored as
// something else. Text boxes hold UTF-8; these helpers are the dialogs' way
// to the one conversion point in install/cp437.h.
#pragma once

#include <string>

namespace varno {
namespace ui {
class Ui;
struct Control;
}  // namespace ui

// For a KeyPress in a text box: when key is a character without a code
// page 437 form, shows the hint (titled title), swallows the key (key := 0)
// and returns true. A secret box's hint does not repeat the character.
bool RefuseUnstorableKey(ui::Ui& ui, int& key, bool secret, const std::string& title);

// For a Change of a text box: drops characters without a code page 437 form
// (text that came in other than by typing) and shows the hint once. Returns
// true when something was dropped.
bool DropUnstorable(ui::Ui& ui, ui::Control& box, bool secret, const std::string& title);

// A text box's text in code page 437 (characters without a form, which the
// two functions above keep out, become '?').
std::string BoxText437(const ui::Control& box);

// Select-all on focus: selection start 0, length = the whole text.
void SelectAllText(ui::Control& box);

}  // namespace varno
