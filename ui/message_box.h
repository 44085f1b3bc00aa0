// The message box as a form record: the layout of ShowMessage (Ui), built
// without the toolkit so that it can be tested, and shown by the view like
// any other modal form.
//
// Layout, in cells: the text as it comes, its lines split at CR, LF or
// CR LF; a line wider than the screen has room for is word-wrapped
// (kMessageWrap characters, 5 fewer beside a mark): the box is as wide as
// its text up to the screen's width; empty
// lines at the end are kept (a text can end in line breaks to give its box
// a height); at most kMessageMaxLines lines are shown (the box then fills
// the 25 rows; on a screen of fewer rows as many as fill it), the rest is
// cut. An "&" in the text is shown as it is. The
// stop (+16) or information (+64) mark takes 5 columns left of the text; the
// buttons ("OK", "Abbrechen", "&Ja", "&Nein", each at least 10 wide, 2
// apart) sit centred in the last inside row but one. The box is centred on
// the 80 x 25 screen (Form::centred), its title the given one ("VARNO 6.3"
// when empty).
//
// Keys: Left/Right move between the buttons, Tab too; Escape answers
// MessageEscapeResult(style) (its button is the box's cancel button); the
// default button (+256: the second) has the focus at first.
#pragma once

#include <string>

#include "ui/forms.h"

namespace varno::ui {

// The widest text row: the 80 columns less the frame and a blank each side.
inline constexpr int kMessageWrap = 76;
inline constexpr int kMessageMaxLines = 19;

// Escape answers "Abbrechen" where there is one; a Yes/No box takes it as
// "Nein" (the answer that changes nothing), an OK box as "OK".
int MessageEscapeResult(int style);

// The box: controls "Symbol" (the mark, a label, only with +16 or +64),
// "Text" (a label) and "Btn(0..)" (the buttons in order); result is preset
// to the Escape answer, a button's Click sets its own and unloads the form.
// screenRows: the rows of the screen it is shown on.
Form MakeMessageBox(const std::string& text, int style, const std::string& title,
                    int screenRows = 25);

}  // namespace varno::ui
