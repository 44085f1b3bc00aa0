// The online help: the modeless window `HelpForm` with the topic list
// `ThemenListe` and the read-only, word-wrapped text `HilfeText`.
//
// The text is built into the program as a sequence of source strings in the
// message markup ("\N\L" line break, "\H" double quote), ended by an empty
// string. A topic title is a line that begins with the topic marker,
// character 4; the topic list is read from the text whenever the window is
// opened, so text and list can never disagree.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "ui/forms.h"

namespace varno {

inline constexpr char kTopicMarker = '\x04';

// The source strings of the help text, the closing empty string included.
std::span<const char* const> HelpSourceStrings();

// The whole help text: every source string up to the first empty one,
// each converted by ExpandMarkup, concatenated.
std::string BuildHelpText();

// The topic titles of a text, in text order: from each topic marker up to
// (not including) the next carriage return.
std::vector<std::string> FindTopics(const std::string& text);

// The offset, in characters (not bytes) of the UTF-8 text, of the first
// character after the topic marker of the first occurrence of title; -1
// when the title does not occur.
int TopicOffset(const std::string& text, const std::string& title);

// The stored definition of the window (caption "Hilfe", 22 x 76 at 0, 0).
ui::Form MakeHelpForm();

// The controls of HelpForm the window works with.
namespace help_form {
inline constexpr ui::ControlId kTopics{"ThemenListe"};
inline constexpr ui::ControlId kText{"HilfeText"};
inline constexpr ui::ControlId kOk{"Btn"};
}  // namespace help_form

// "&Hilfe": fills the window and shows it beside the main window without
// blocking. Pressed while the help is open, it fills the open window anew.
void ShowHelp(ui::Ui& ui);

// The record of the help window open on that toolkit, nullptr when it is
// closed.
ui::Form* OpenHelpWindow(const ui::Ui& ui);

}  // namespace varno
