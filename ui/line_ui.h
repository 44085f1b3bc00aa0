// A Ui without a screen, for a run that has no terminal ("/FASTINST" from
// a script): every message box becomes one line on a stream, a modeless
// window (the notice) writes its texts once, and whatever would wait for
// the user cannot: a modal dialog or the main window ends the program with
// code 1 and a line that says so.
#pragma once

#include <iosfwd>
#include <string>

#include "ui/forms.h"

namespace varno::ui {

// The line a message box becomes: "varno: ", the title unless it is the
// program's own, the text with its line breaks as blanks, and for a box with
// a choice the answer taken in brackets.
std::string MessageLine(const std::string& text, int style, const std::string& title);

// The answer of a box nobody can be asked: OK where it is the only button,
// otherwise the one that leaves things as they are (Abbrechen, or Nein).
int UnattendedAnswer(int style);

class LineUi final : public Ui {
 public:
  explicit LineUi(std::ostream& out) : out_(out) {}

  int ShowMessage(const std::string& text, int style, const std::string& title) override;
  [[noreturn]] void ShowModal(Form& form) override;
  void ShowModeless(Form& form) override;
  void CloseModeless(Form&) override {}
  void Update(Form&) override {}
  [[noreturn]] void RunMain(Form& form) override;

 private:
  [[noreturn]] void CannotShow(const Form& form);
  std::ostream& out_;
};

}  // namespace varno::ui
