/*
 * Turns message boxes and windows into single lines on a stream and answers at once in the user's
 * place. Texts are flattened by OneLine first and only then handed to the optional words function,
 * so it receives them without line breaks. The visible labels of a modeless window are joined into
 * one line, while modal and main windows go to CannotShow, which ends the program.
 */
#include "ui/line_ui.h"

#include <ostream>

#include "base/messages.h"
#include "base/program_end.h"
#include "ui/message_box.h"

namespace varno::ui {

namespace {

// The text on one line: each run of CR and LF becomes one blank, "&" hot-key
// marks go ("&&" stays one "&").
std::string OneLine(const std::string& text, bool caption) {
  std::string out;
  bool breakPending = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      breakPending = true;
      continue;
    }
    // A break is written only once another character follows, so leading and trailing breaks
    // vanish: "A\r\n\r\nB" gives "A B".
    if (breakPending && !out.empty() && out.back() != ' ') out += ' ';
    breakPending = false;
    if (caption && c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') out += text[++i];
      continue;
    }
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Yes has no case here because UnattendedAnswer yields only Cancel, No or OK.
const char* AnswerCaption(int answer) {
  switch (answer) {
    case kResultCancel: return "Abbrechen";
    case kResultNo: return "Nein";
    default: return "OK";
  }
}

}  // namespace

// The answer of Escape in the window: the one that changes nothing.
int UnattendedAnswer(int style) { return MessageEscapeResult(style); }

std::string OneLineText(const std::string& text) { return OneLine(text, false); }

std::string MessageLine(const std::string& text, int style, const std::string& title,
                        const LineWords& words) {
  const auto say = [&words](const std::string& t) { return words ? words(t) : t; };
  std::string line = "varno: ";
  if (!title.empty() && title != kProgramTitle) line += say(OneLine(title, true)) + ": ";
  line += say(OneLine(text, false));
  // The mask keeps the button set alone, so a mark or default-button flag does not bring up the
  // bracket.
  if ((style & 15) != kOkOnly)
    line += " [" + say(AnswerCaption(UnattendedAnswer(style))) + "]";
  return line;
}

int LineUi::ShowMessage(const std::string& text, int style, const std::string& title) {
  out_ << InLocaleCharset(MessageLine(text, style, title, words_)) << std::endl;
  // This must stay the answer MessageLine printed, or the line would misreport what the caller
  // acts on.
  return UnattendedAnswer(style);
}

void LineUi::ShowModal(Form& form) { CannotShow(form); }

void LineUi::RunMain(Form& form) { CannotShow(form); }

void LineUi::ShowModeless(Form& form) {
  std::string texts;
  for (const Control& c : form.controls) {
    if (c.kind != Kind::Label || !c.visible) continue;
    const std::string text = OneLine(c.text, false);
    // A label of nothing but breaks or blanks would otherwise add a stray separator.
    if (text.empty()) continue;
    texts += (texts.empty() ? "" : " ") + Say(text);
  }
  out_ << InLocaleCharset("varno: " + Say(OneLine(form.caption, true)) +
                          (texts.empty() ? "" : ": ") + texts)
       << std::endl;
}

void LineUi::CannotShow(const Form& form) {
  out_ << "varno: "
       << TrFormat("the window \"%s\" needs a terminal, and there is none",
                   {InLocaleCharset(Say(OneLine(form.caption, true)))})
       << std::endl;
  // The line is already flushed by std::endl; control must not come back, as CannotShow is
  // declared [[noreturn]].
  EndProgram(1);
}

}  // namespace varno::ui
