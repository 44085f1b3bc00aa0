/*
 * Follows the four info pages from their source strings through the laid-out message box to the
 * program that shows them. The page tests look at text and layout alone. The ShowInfo tests queue
 * the answers to the boxes in ScriptedUi beforehand and run the code inside EndCode, which gives
 * the exit code, or -1000 if the call simply returned. The last two tests hang ShowInfo into the
 * openInfo hook of App, which has to be done before the program start or the button that uses it.
 */
#include "dialogs/info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/app.h"
#include "dialogs/help.h"
#include "fake_disk.h"
#include "program_rig.h"
#include "scripted_ui.h"
#include "ui/forms.h"
#include "ui/message_box.h"

namespace varno {
namespace {

using test::EndCode;
using test::RecordingMachine;
using test::ScriptedUi;

// Splits at CR, the only line end the pages use. Each CR opens a new line even if nothing follows:
// "a\r\r" gives "a" and two empty lines, and an empty text gives one empty line. The empty lines
// at the end of a page are therefore counted.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r') lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}

TEST(InfoPages, FourPagesWithTheirEndsAndTitles) {
  int terminators = 0;
  // All pages lie in one list of strings, each closed by the end mark, so the number of marks is
  // the number of pages.
  for (const char* s : InfoSourceStrings()) terminators += std::strcmp(s, kInfoPageEnd) == 0;
  EXPECT_EQ(terminators, 4);
  EXPECT_STREQ(InfoSourceStrings().back(), kInfoPageEnd);

  const int trailing[] = {4, 7, 8, 4};
  for (int page = 1; page <= 4; ++page) {
    const std::string text = InfoPageText(page);
    const std::size_t last = text.find_last_not_of('\r');
    ASSERT_NE(last, std::string::npos);
    // Counts the CRs behind the last other character: with a size of 10 and that character at
    // index 5, four remain. They belong to the page's layout and must survive the conversion.
    EXPECT_EQ(static_cast<int>(text.size() - 1 - last), trailing[page - 1]) << page;
    EXPECT_EQ(text.find('\\'), std::string::npos) << "markup converted, page " << page;
    EXPECT_EQ(text.find('\n'), std::string::npos) << page;
  }
  EXPECT_EQ(InfoPageTitle(1), "Info zu VARNO 6.3, Seite 1 von 4");
  EXPECT_EQ(InfoPageTitle(4), "Info zu VARNO 6.3, Seite 4 von 4");
  EXPECT_EQ(InfoPageText(3).rfind("Bevor Sie beginnen:\r\r", 0), 0u);
  EXPECT_NE(InfoPageText(3).find("[Boot-Menü], [Entfernen], [Ja]"), std::string::npos);
  EXPECT_NE(InfoPageText(1).find("Online-Hilfe"), std::string::npos);
}

TEST(InfoPages, EveryPageFitsItsMessageBox) {
  // Laid out as ShowMessage lays it out: every line of the page shown as
  // written (none wrapped or cut), the empty lines at the end kept, and the
  // box on the 80 x 25 screen.
  for (int page = 1; page <= 4; ++page) {
    const std::string text = InfoPageText(page);
    ui::Form box = ui::MakeMessageBox(text, ui::kOkCancel, InfoPageTitle(page));
    // A terminal of 24 rows shows the whole page as well.
    EXPECT_EQ(ui::MakeMessageBox(text, ui::kOkCancel, InfoPageTitle(page), 24)("Text").text,
              box("Text").text)
        << page;
    const ui::Control& label = box("Text");
    // The box separates its lines with LF, the page with CR. Each is split at its own separator
    // and the lists are compared: a wrapped line would add an entry, a cut one would differ.
    std::vector<std::string> shown(1);
    for (char c : label.text) {
      if (c == '\n') shown.emplace_back();
      else shown.back() += c;
    }
    const std::vector<std::string> lines = Lines(text);
    EXPECT_EQ(shown, lines) << "page " << page;
    // The label must be as high as the page has lines, the empty ones at the end included, or the
    // last lines would be hidden although the text is complete.
    EXPECT_EQ(label.height, static_cast<int>(lines.size())) << page;
    EXPECT_LE(static_cast<int>(lines.size()), ui::kMessageMaxLines) << page;
    EXPECT_EQ(box.caption, InfoPageTitle(page));
    EXPECT_GE(box.top, 0) << page;
    EXPECT_LE(box.top + box.height, 25) << page;
    EXPECT_LE(box.width, 80) << page;
    EXPECT_EQ(box("Btn", 0).text, "OK");
    EXPECT_EQ(box("Btn", 1).text, "Abbrechen");
  }
}

TEST(ShowInfo, FourOksReturnAfterOneWarningBeep) {
  ScriptedUi ui;
  RecordingMachine machine;
  ui.answers = {ui::kResultOk, ui::kResultOk, ui::kResultOk, ui::kResultOk};
  EXPECT_EQ(EndCode([&] { ShowInfo(ui, machine); }), -1000);
  ASSERT_EQ(ui.messages.size(), 4u);
  for (int page = 1; page <= 4; ++page) {
    const test::ShownMessage& m = ui.messages[page - 1];
    EXPECT_EQ(m.title, "Info zu VARNO 6.3, Seite " + std::to_string(page) + " von 4");
    EXPECT_EQ(m.style, ui::kOkCancel);
    EXPECT_EQ(m.text, InfoPageText(page));
  }
  using Tone = RecordingMachine::ToneCall;
  // The whole list of tones is compared, so a second beep on a later page would show up as
  // additional entries.
  EXPECT_EQ(machine.tones, (std::vector<Tone>{{3000, 1}, {0, 1}, {3000, 1}, {0, 2}}));
}

TEST(ShowInfo, CancelOnAnyPageEndsTheProgram) {
  for (int page : {1, 2, 4}) {
    ScriptedUi ui;
    RecordingMachine machine;
    // Each page before the chosen one is confirmed and the chosen one cancelled: for page 2 the
    // answers are OK, Abbrechen. Exactly two boxes may then have appeared.
    for (int p = 1; p < page; ++p) ui.answers.push_back(ui::kResultOk);
    ui.answers.push_back(ui::kResultCancel);
    EXPECT_EQ(EndCode([&] { ShowInfo(ui, machine); }), 0) << page;
    EXPECT_EQ(static_cast<int>(ui.messages.size()), page);
    EXPECT_EQ(ui.messages.back().title, InfoPageTitle(page));
  }
}

// The start on a disk without a boot manager: the main window is shown,
// then the four pages, and only then does the main window take input.
TEST(ShowInfo, StartWithoutBootManagerShowsThePagesFirst) {
  // Both starts in this test use the same disk. The first one writes nothing to it, so the second
  // meets the same state.
  test::FakeDisk disk(519, 128, 63);
  test::PutSignature(disk.Sector(0));
  test::ProgramOver r(disk);
  ScriptedUi& ui = r.ui;
  App& app = r.app;
  app.openInfo = [](App& a) { ShowInfo(a.services); };
  ui.answers = {ui::kResultOk, ui::kResultOk, ui::kResultOk, ui::kResultOk};
  // 99 cannot be mistaken for a result: if the main window never took input, the check for 4 boxes
  // fails.
  std::size_t boxesBeforeInput = 99;
  bool mainShownFirst = false;
  // Runs when the main window asks for input. What had been shown by then has to be noted here,
  // since after the end of the program the order could no longer be told.
  ui.mainScript.push_back([&](ui::Form& f) {
    boxesBeforeInput = ui.messages.size();
    mainShownFirst = !ui.updates["MainForm"].empty();
    EXPECT_EQ(f.focus, "Btn(7)");
  });
  EXPECT_EQ(EndCode([&] { RunProgram(app); }), -1000);
  EXPECT_EQ(boxesBeforeInput, 4u);
  EXPECT_TRUE(mainShownFirst) << "the pages stand in front of the main window";
  EXPECT_EQ(disk.writes, 0);

  // Abbrechen on the first page ends the start.
  test::ProgramOver again(disk);
  again.app.openInfo = [](App& a) { ShowInfo(a.services); };
  again.ui.answers = {ui::kResultCancel};
  bool input = false;
  again.ui.mainScript.push_back([&](ui::Form&) { input = true; });
  EXPECT_EQ(EndCode([&] { RunProgram(again.app); }), 0);
  // The script would have set the flag; it stays false because the program ended before the main
  // window took input.
  EXPECT_FALSE(input);
  EXPECT_EQ(again.ui.messages.size(), 1u);
}

TEST(ShowInfo, MainWindowButtons) {
  test::ProgramRig r(test::FakeDisk(519, 128, 63));
  test::PutSignature(r.disk.Sector(0));
  ScriptedUi& ui = r.ui;
  App& app = r.app;
  app.openInfo = [](App& a) { ShowInfo(a.services); };
  r.Prepare();
  ui.answers = {ui::kResultOk, ui::kResultOk, ui::kResultOk, ui::kResultOk};
  DispatchButton(app, 7);
  EXPECT_EQ(ui.messages.size(), 4u);
  DispatchButton(app, 8);
  EXPECT_EQ(ui.events.back(), "modeless:HelpForm");
  ui::Form* help = OpenHelpWindow(ui);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ((*help)("ThemenListe").ListCount(), 26);
  // Closes the help window, so that no open record is left for a test that follows.
  test::Click(*help, "Btn");
  // The four answers given above are used up by the first press of button 7, so the second needs a
  // set of its own.
  ui.answers = {ui::kResultOk, ui::kResultCancel};
  EXPECT_EQ(EndCode([&] { DispatchButton(app, 7); }), 0) << "Abbrechen on page 2";
}

}  // namespace
}  // namespace varno
