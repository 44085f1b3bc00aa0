// The binding's hold on the terminal: what it decides about the terminal
// itself, apart from the windows (the check that there is a terminal large
// enough to start is CheckTerminal in fc_ui.h).
//
// - Start-up: the toolkit learns the terminal from TERM and its terminfo
//   entry alone; it sends no query that waits for an answer (see
//   fc_detection.cpp for what each query would have told it).
// - Encoding: under a locale without a character set of its own ("C",
//   "POSIX") a terminal known to speak UTF-8 gets UTF-8; on one that does
//   not, the characters it cannot show are written in their plain form
//   (window/fc_charset.h).
// - Keys: a lone Escape counts after kEscapeDelayMs without a following byte.
// - Idle: between two inputs the event loop sleeps in the kernel until
//   input, a signal or the next timer of a widget is due.
// - Signals: SIGTERM, SIGHUP and SIGINT are noted only, by the program's
//   handler (platform/linux_machine.h), which the toolkit's own never
//   replaces for longer than the signals are held; the event loop ends the
//   program with 128 + signal once the work in progress (a disk or floppy
//   write runs without returning to the loop) has ended.
// - Size: below 80 x 24 the toolkit is not told the new size; a short note
//   stands on the terminal until the size is back. With 24 rows the main
//   window goes without its caption row (fc_windows.h), and its caption
//   stands in the terminal's title meanwhile.
#pragma once

#include <string>

namespace varno::ui::fc {

constexpr int kEscapeDelayMs = 25;
constexpr int kMinColumns = 80;
constexpr int kMinRows = 24;
// From this many rows on the windows are shown as laid out, caption rows
// and all.
constexpr int kFullRows = 25;

// Before the toolkit application is created.
void PrepareTerminal();
// Right after the toolkit application is created.
void ConfigureToolkit();

// Once per pass of the event loop, after the pass did its work: returns
// when there may be something to do. It returns at once when the toolkit
// still holds input or a pending screen update, and after a pass that
// handled input or changed the windows (windows is any number that changes
// with them): such a pass may have ended the loop, whose end is checked
// only after this call. Also takes over SIGTERM, SIGHUP and SIGINT from
// the toolkit once it has set the terminal up.
void WaitForWork(unsigned long windows);
// The first of SIGTERM, SIGHUP, SIGINT that arrived, else 0.
int PendingSignal();
void TakeOverSignals();

// The terminal's size now; false when it cannot be told.
bool TerminalSize(int& columns, int& rows);
bool TooSmall(int columns, int rows);
// Writes text straight to the terminal, past the toolkit.
void WriteOut(const std::string& text);
// Whether the terminal TERM names is of the xterm kind (title, title
// stack, alternate screen).
bool XtermKind(const char* term);
// Below kFullRows (and not too small): the main window without its caption
// row.
bool Compact(int rows);
// The top left cell (0-based) of the program's screen of kMinColumns x
// kFullRows cells in a terminal of this size: in its middle, as dialog
// programs stand, rounded to the top left; 0 where it is not larger.
void ScreenOrigin(int columns, int rows, int& column, int& row);
// Writes the "too small" note straight to the terminal (the toolkit's
// screen updates are held meanwhile).
void ShowTooSmallNote(int columns, int rows);
// The terminal may no longer show what the program sent (cleared, resized,
// written to directly): the next update sends every cell it touches.
void ForgetShownScreen();
// Whether typed input waits: keys the toolkit has read and not handed out
// yet, or bytes on standard input.
bool TypedAhead();
// Throws away the keys and mouse events that have come in and not been
// read (typed blindly while the note stands). A resize comes as a signal
// and is not touched.
void DiscardInput();

// The terminal's title: the one it had is kept on its title stack and the
// caption shown; RestoreTitle takes the kept one back (nothing when no
// caption is shown). Only for terminals known to take a title.
void ShowTitle(const std::string& caption);
void RestoreTitle();

}  // namespace varno::ui::fc
