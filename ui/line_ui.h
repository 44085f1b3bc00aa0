// A Ui without a screen, for a run that has no terminal ("/FASTINST" from
// a script): every message box becomes one line on a stream, a modeless
// window (the notice) writes its texts once, and whatever would wait for
// the user cannot: a modal dialog or the main window ends the program with
// code 1 and a line that says so.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <utility>

#include "ui/forms.h"

namespace varno::ui {

// A window's text on one line: each run of line breaks becomes one blank.
std::string OneLineText(const std::string& text);

// What a line says for a text of the window (given on one line): the text
// itself, or the same in the language of the messages.
using LineWords = std::function<std::string(const std::string&)>;

// The line a message box becomes: "varno: ", the title unless it is the
// program's own, the text with its line breaks as blanks, and for a box with
// a choice the answer taken in brackets; title, text and answer as words
// says them.
std::string MessageLine(const std::string& text, int style, const std::string& title,
                        const LineWords& words = nullptr);

// The answer of a box nobody can be asked: OK where it is the only button,
// otherwise the one that leaves things as they are (Abbrechen, or Nein).
int UnattendedAnswer(int style);

// The lines are written in the locale's character set (InLocaleCharset).
class LineUi final : public Ui {
 public:
  explicit LineUi(std::ostream& out, LineWords words = nullptr)
      : out_(out), words_(std::move(words)) {}

  int ShowMessage(const std::string& text, int style, const std::string& title) override;
  [[noreturn]] void ShowModal(Form& form) override;
  void ShowModeless(Form& form) override;
  void CloseModeless(Form&) override {}
  void Update(Form&) override {}
  [[noreturn]] void RunMain(Form& form) override;

 private:
  [[noreturn]] void CannotShow(const Form& form);
  std::string Say(const std::string& text) const { return words_ ? words_(text) : text; }
  std::ostream& out_;
  LineWords words_;
};

}  // namespace varno::ui
