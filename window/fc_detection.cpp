// Start-up without queries: three of the toolkit's terminal-detection steps,
// replaced for this program.
//
// While the toolkit sets the terminal up it asks the terminal three things
// and waits for each answer: the answerback (ENQ, 150 ms), the secondary
// device attributes (ESC [>c, 600 ms; not on a Linux console) and, for an
// xterm name without "256color", the palette (OSC 4, 150 ms per colour).
// A terminal that does not answer (a Linux console, most default xterm and
// VTE set-ups) costs the full waits; its option to skip the detection is
// reset by the detection itself. The three steps below are the toolkit's
// own member functions of FTermDetection, defined again in this program's
// binary: the toolkit calls them through its symbol table, so these
// definitions are the ones that run. Each gives back the terminal type it
// was handed, which is what the toolkit does when no answer comes.
//
// What the answers would have told, and why the program does without:
// - answerback: whether the terminal is PuTTY (its default answerback).
//   PuTTY is used with TERM=putty or xterm; both terminfo entries describe
//   its line drawing, colours, keys and mouse.
// - secondary device attributes: the terminal family (VTE/GNOME, Konsole,
//   kitty, mintty, rxvt, urxvt, Tera Term, Cygwin, Windows Terminal,
//   screen, tmux) and its version, used for per-family extras: cursor
//   shapes, font changes, palette changes through a multiplexer. The
//   program uses none of them; line drawing, the 16 colours, the keys and
//   the mouse come from the terminfo entry TERM names. The one family that
//   changes how output is framed, tmux (and screen), is told by TERM
//   itself ("tmux*", "screen*"), as the multiplexer sets it.
// - palette (OSC 4): how many colours an "xterm" without "256color" has.
//   The program draws with the 16 DOS colours, which every colour entry
//   has.
// The fourth and fifth queries, the xterm font (OSC 50) and window title
// (CSI 21t), are switched off through the toolkit's start options
// (window/fc_terminal.cpp): they serve to restore a font the program never
// changes and a title it never sets.
//
// Both series the program builds with (0.8 and 0.9) declare the three steps
// with these signatures. The build checks that the toolkit it finds still
// does, by compiling this very file against its headers and by looking for
// the library's calls through its symbol table (cmake/FinalCut.cmake), so
// this file includes nothing of the program's own.
#include <cstdlib>
#include <cstring>

#include <final/final.h>

namespace finalcut {

FString FTermDetection::parseAnswerbackMsg(const FString& current_termtype) {
  return current_termtype;
}

FString FTermDetection::parseSecDA(const FString& current_termtype) {
  const char* term = std::getenv("TERM");
  if (term && std::strncmp(term, "tmux", 4) == 0) {
    auto& data = FTermData::getInstance();
    data.setTermType(FTermType::screen);
    data.setTermType(FTermType::tmux);
  }
  return current_termtype;
}

FString FTermDetection::determineMaxColor(const FString& current_termtype) {
  return current_termtype;
}

}  // namespace finalcut
