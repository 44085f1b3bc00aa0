// The online help: the modeless window `HelpForm` with the topic list
// `ThemenListe` and the read-only, word-wrapped text `HilfeText`.
//
// The text is written as a sequence of source strings in the message
// markup ("\N\L" line break, "\H" double quote), ended by an empty string
// (help_text.cpp). A topic title is a line that begins with the topic
// marker, character 4; the topic list is read from the text, so text and
// list can never disagree.
//
// The program holds the help as the build prepared it from those strings
// (help_data.cpp, written by dialogs/tools/gen_help_data.cpp): the text,
// its topics and its rows in the window's text box. The source strings,
// BuildHelpText and FindTopics (help_source.cpp) are built into that
// generator and the tests, not into the program.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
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

// The help as prepared at build time: the text BuildHelpText makes, its
// topics as FindTopics finds them, and the rows its text box shows on a
// terminal that shows every character of it (the box's row width).
struct PreparedHelp {
  std::string_view text;
  std::span<const std::string_view> topics;
  ui::txt::PreparedRows rows;
};
const PreparedHelp& HelpPrepared();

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
// The width of the text box, for which the build wraps the text.
inline constexpr int kTextWidth = 73;
}  // namespace help_form

// "&Hilfe": fills the window and shows it beside the main window without
// blocking. Pressed while the help is open, it fills the open window anew.
void ShowHelp(ui::Ui& ui);

// The record of the help window open on that toolkit, nullptr when it is
// closed.
ui::Form* OpenHelpWindow(const ui::Ui& ui);

}  // namespace varno
