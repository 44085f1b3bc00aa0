// The FINAL CUT binding of ui::Ui. The binding's files, by job:
// fc_terminal (the start-up hook, CheckTerminal), fc_theme (colours, the
// box), fc_widgets (the widgets, which draw their controls and forward all
// input), fc_view (one form's window: build, mirror, input to the user
// operations of ui/forms.h), fc_windows (the window stack, the loops, the Ui
// itself). The message box's layout is ui/message_box.h, outside the
// binding.
//
// What the logic can rely on:
// - Windows: a form's top/left are screen cells (0-based), its size includes
//   the title bar (top row, the caption) and a one-cell border; controls sit
//   at their top/left inside their container (a frame's inside starts one
//   cell in from its border). MainForm at 0,0 with 80 x 25 has 23 x 78 cells
//   inside. On a terminal of 24 rows the main window goes without its
//   caption row (the caption goes to the terminal's title): its top border
//   takes the row of its first inside row, which the program's main window
//   leaves empty, so everything in it stands one row higher; a window the
//   logic centred (Form::centred) stays in the middle of the 24 rows, any
//   other moves up one row with the main window (not above the top).
// - Hot keys: the last "&x" of a caption; earlier single "&" markers are
//   dropped ("&Ent&fernen" shows "Entfernen" with the hot key f), "&&" and
//   "& " are a literal "&". A hot key works as the plain letter (when the
//   focused control does not take the letter, e.g. on a button) and as
//   Alt+letter. A frame's hot key focuses the frame's first tab stop (also
//   in nested frames), a label's the next tab stop after the label. Disabled
//   or hidden controls (or ones inside a disabled or hidden frame) have none.
// - Events: Click for buttons, for check boxes and option buttons when their
//   value changes by the user, for list boxes and the drop-down list when
//   the user moves the selection; DblClick for Enter (or a double click) in
//   a list box; Change when the user edits a text box; GotFocus/LostFocus
//   (LostFocus of the old control first) for every focus change, also by
//   hot key, mouse or a focus the logic asked for; a button's hot key moves
//   the focus before its Click. Changes made by the logic fire no event.
// - KeyPress comes before the control acts: character keys, Enter, Escape,
//   Backspace and the four arrow keys (kKey*); setting the key to 0 swallows
//   it (no hot key either). Tab and Shift+Tab are not handed over (they move
//   the focus first, so a handler that swallows every key cannot trap it),
//   nor are Alt+letter, function keys, Home/End/PgUp/PgDn/Del. In a
//   multi-line box the scroll keys scroll and are not handed over.
// - After every handler all open forms are mirrored: caption, position,
//   text, value, items, listIndex, enabled, visible, topIndex and focus.
//   The view never sorts: a sorted list keeps its order in the record
//   (Control::AddItem).
// - The input rules are those of the user operations in ui/forms.h: the
//   view hands them every key, hot key and click and draws the record they
//   leave (the focus too). Disabled or invisible controls (or ones inside
//   such a frame) take no input, option buttons form one group per
//   container, a text box getting the focus has its whole text selected,
//   LostFocus comes before GotFocus, an arrow key the focused control does
//   not take moves the focus as Tab does, letters search a list box that
//   has letterSearch (else they are hot keys), Escape clicks the form's
//   cancel button. A list draws its chosen row as chosen, with the focus
//   and without it, and without a choice no row.
// - Windows: F6 and Shift+F6 move the keyboard to the next (previous)
//   window on screen, a click into a window gives it the keyboard; while a
//   modal window is open it keeps the keyboard. The main window stays
//   beneath the modeless windows beside it. Switching windows fires no
//   focus events: each form keeps its focused control.
// - Mouse: a click on a control acts as on a real one (focus, button click
//   on release, check/option box, list row, drop-down arrow), also inside
//   frames.
// - Lists show ListTextWidth characters of each item (ui/forms.h) and
//   never scroll sideways.
// - Lifetime: a form's record must live while its window is open; once
//   CloseModeless (or ShowModal, RunMain) has returned, the binding no
//   longer touches it.
// - Text boxes: single line (with a border when 3 or more rows high), the
//   whole text selected when the box gets the focus (the next character
//   replaces it), password boxes show one "*" per character, maxLength is
//   enforced, readOnly discards edits. Multi-line boxes are word-wrapped
//   read-only viewers with a scroll bar; topIndex is the first row shown,
//   and a selStart set by the logic scrolls the row holding that character
//   (counted in characters of the text) to the top.
// - Drop-down list: Up/Down and the first letter choose in place, F4 or
//   Alt+Down opens the list in a small window.
// - RunMain fires Load before the window is on screen; Update(mainForm)
//   during Load shows it (a box shown before that stands alone). ShowModal
//   fires Load, runs until the form is unloaded, fires Unload. ShowModeless
//   returns at once (on a form that is open already it mirrors it and gives
//   it the keyboard); Update(form) redraws at once, also while the logic
//   works without returning to the event loop.
// - An exception thrown by a handler (ProgramEnd from EndProgram, or any
//   other) ends every event loop; it leaves RunMain or ShowModal to the
//   caller, so main() can let the Ui go and return the code.
// - ShowMessage: the form of ui/message_box.h shown with ShowModal (German
//   captions, default button by style (+256), Escape answers "Abbrechen"
//   where there is one, else "Nein" in a Yes/No box, else "OK"; Left/Right
//   and Tab move between the buttons). ShowNote: the same box, but while
//   typed keys wait (a paste) it waits for the pass of the event loop that
//   has handed them all out.
// - A terminal larger than the program's screen (80 x 25, or 80 x 24) has
//   that screen in its middle: every window's top/left count from there.
// - Colours: the focus highlight is white on blue (attributes 15 on 1).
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
// input and output are a terminal whose size can be told, else the text to
// print on stderr (the program then ends with a non-zero code).
std::string CheckTerminal();

// After CheckTerminal, before MakeFinalCutUi: on a terminal smaller than
// 80 x 24 cells the "Terminal zu klein" note stands until it is large
// enough (keys typed meanwhile are dropped), so the toolkit never starts on
// a smaller one. 0 then; 128 + the signal that ended the wait (SIGTERM,
// SIGHUP, or SIGINT from Ctrl+C); 1 when the size can no longer be told.
int WaitForRoom();

}  // namespace varno::ui
