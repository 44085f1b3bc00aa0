// The binding's colours: the attribute nibbles its widgets draw with, and
// the toolkit's own widgets' theme in the same colours; and the one box
// that frames, framed buttons and text boxes, and the windows are drawn in.
#pragma once

#include <final/final.h>

namespace varno::ui::fc {

// ---------------------------------------------------------------------------
// Colours: DOS attribute nibbles, which FColor 0..15 follow one to one.
constexpr int kWinFg = 0, kWinBg = 7;        // window face
constexpr int kHotFg = 4;                    // hot-key letter
constexpr int kFocusFg = 15, kFocusBg = 1;   // focused caption, selection
constexpr int kFocusHotFg = 14;
constexpr int kOffFg = 8;                    // disabled
constexpr int kFieldFg = 0, kFieldBg = 15;   // text boxes and lists
constexpr int kTitleFg = 15, kTitleBg = 1;   // active title bar

inline finalcut::FColor Col(int n) { return static_cast<finalcut::FColor>(n); }

// Makes the theme the toolkit's (after the application object exists).
void UseVarnoTheme();

// The single-line box in w's own cells, width x height, in colour fg on the
// window face: the top edge in row 1 (without top: a window's caption row
// stands there), the sides, the bottom edge in row height (when below row 1).
void DrawBox(finalcut::FWidget& w, int fg, int width, int height, bool top = true);

}  // namespace varno::ui::fc
