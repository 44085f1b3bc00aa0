/*
 * Checks how LineUi turns boxes and forms into plain text lines when nobody can answer them. The
 * tests give it a string stream and compare the exact text written to it, together with the answer
 * returned. A message box gives back a fixed answer, a modeless notice leaves one line, and a
 * modal dialog ends in a thrown ProgramEnd.
 */
#include "ui/line_ui.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/program_end.h"

namespace varno::ui {
namespace {

// A box nobody can answer: one line, and the answer that changes nothing.
TEST(LineUi, BoxesBecomeLinesWithTheCautiousAnswer) {
  struct Case {
    int style;
    std::string title;
    int answer;
    std::string line;
  };
  const Case cases[] = {
      {kOkOnly + kCritical, kProgramTitle, kResultOk,
       "varno: Erste Zeile zweite Zeile. Ende"},
      {kOkCancel, kProgramTitle, kResultCancel,
       "varno: Erste Zeile zweite Zeile. Ende [Abbrechen]"},
      {kYesNo + kDefaultButton2, "Boot-Manager &installieren", kResultNo,
       "varno: Boot-Manager installieren: Erste Zeile zweite Zeile. Ende [Nein]"},
      // Even where Ja is the default button.
      {kYesNo, kProgramTitle, kResultNo, "varno: Erste Zeile zweite Zeile. Ende [Nein]"},
      {kYesNoCancel + kInformation, "", kResultCancel,
       "varno: Erste Zeile zweite Zeile. Ende [Abbrechen]"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    LineUi ui(out);
    // The text mixes a doubled CR, a CR LF pair and a trailing CR: a run of breaks must come out
    // as one blank, and the trailing one as nothing.
    EXPECT_EQ(ui.ShowMessage("Erste Zeile\r\rzweite Zeile.\r\nEnde\r", c.style, c.title), c.answer)
        << c.style;
    EXPECT_EQ(out.str(), c.line + "\n") << c.style;
  }
}

TEST(LineUi, ANoticeIsWrittenOnceAndADialogEndsTheProgram) {
  std::ostringstream out;
  LineUi ui(out);
  Form notice;
  notice.caption = "Boot-Manager installieren";
  notice.controls.push_back(MakeControl("HwLbl", -1, Kind::Label, "", 1, 1, 2, 31, -1,
                                        "Schreibe den\rBoot-Manager"));
  notice.controls.push_back(MakeControl("Btn", 0, Kind::Button, "", 3, 1, 1, 8, 0, "&OK"));
  ui.ShowModeless(notice);
  // Updating and closing must not repeat the text, and the button's caption stays out of it.
  ui.Update(notice);
  ui.CloseModeless(notice);
  EXPECT_EQ(out.str(), "varno: Boot-Manager installieren: Schreibe den Boot-Manager\n");

  Form login;
  login.caption = "Administrator-Login";
  bool loaded = false;
  login.handler = [&](Form&, Control*, Event e, int&) { loaded = loaded || e == Event::Load; };
  // Empties the stream, so that the last comparison sees the dialog's line alone.
  out.str("");
  try {
    ui.ShowModal(login);
    ADD_FAILURE() << "a modal dialog cannot be answered without a terminal";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 1);
  }
  // The program has to end before the form's Load handler runs.
  EXPECT_FALSE(loaded);
  EXPECT_EQ(out.str(), "varno: the window \"Administrator-Login\" needs a terminal, and there is none\n");
}

}  // namespace
}  // namespace varno::ui
