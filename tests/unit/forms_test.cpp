// The toolkit-free side of the forms: list items with values of their own,
// and the message box built as a form (its layout and its keys).
#include <gtest/gtest.h>

#include "scripted_ui.h"
#include "ui/forms.h"
#include "ui/message_box.h"
#include "base/text.h"

namespace varno {
namespace {

TEST(ListItems, ValuesStayWithTheirItems) {
  ui::Control list = ui::MakeControl("Liste", -1, ui::Kind::ListBox, "", 0, 0, 6, 22, 0, "");
  list.sorted = true;
  list.AddItem("Zeta", 3);
  list.AddItem("Beta", 1);
  list.AddItem("Mitte");  // no value of its own
  list.AddItem("Alpha", 7);
  EXPECT_EQ(list.items, (std::vector<std::string>{"Alpha", "Beta", "Mitte", "Zeta"}));
  EXPECT_EQ(list.ItemData(0), 7);
  EXPECT_EQ(list.ItemData(1), 1);
  EXPECT_EQ(list.ItemData(2), 0);
  EXPECT_EQ(list.ItemData(3), 3);
  list.RemoveItem(1);
  EXPECT_EQ(list.ItemData(1), 0);
  EXPECT_EQ(list.ItemData(2), 3);
  list.SetItemData(1, 9);
  EXPECT_EQ(list.ItemData(1), 9);
  EXPECT_EQ(list.ItemData(5), 0) << "outside the list";
  // Items set directly, without values: every one has 0 until given one.
  ui::Control drop = ui::MakeControl("Thema", -1, ui::Kind::DropDown, "", 0, 0, 1, 20, 0, "");
  drop.items = {"a", "b"};
  EXPECT_EQ(drop.ItemData(1), 0);
  drop.AddItem("c", 5);
  EXPECT_EQ(drop.ItemData(2), 5);
  drop.Clear();
  EXPECT_TRUE(drop.itemData.empty());
  EXPECT_EQ(ui::ListTextWidth(list), 18);
}

std::vector<std::string> TextRows(const ui::Form& box) {
  std::vector<std::string> rows;
  for (const auto& r : ui::txt::SplitLines(ui::txt::Decode(box("Text").text)))
    rows.push_back(ui::txt::Encode(r));
  return rows;
}

TEST(MessageBox, LayoutFollowsTheTextUpToTheScreenKeepsTrailingLinesAndCutsAtNineteen) {
  struct Case {
    std::string text;
    int rows;          // text rows shown
    int width, height; // of the box
  };
  const std::string word = "Wort ";  // 5 characters
  std::string longLine;
  for (int i = 0; i < 30; ++i) longLine += word;  // 150 characters
  std::string many;
  for (int i = 0; i < 30; ++i) many += "Zeile " + std::to_string(i) + "\r";
  const Case cases[] = {
      {"Kurz.", 1, 26, 7},                      // at least 24 inside
      {"Seite eins.\r\r\r", 4, 26, 10},         // three line breaks at the end stay
      {"a\r\nb\nc\rd", 4, 26, 10},              // CR LF, LF and CR
      {longLine, 2, 79, 8},                     // wrapped into rows of at most 76
      {std::string(76, 'x'), 1, 80, 7},         // the widest row: the screen's width
      {many, 19, 26, 25},                       // cut: the box fills the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    ui::Form box = ui::MakeMessageBox(c.text, ui::kOkOnly, "");
    EXPECT_EQ(box.caption, "VARNO 6.3");
    EXPECT_EQ(box("Text").height, c.rows);
    EXPECT_EQ(static_cast<int>(TextRows(box).size()), c.rows);
    for (const auto& r : TextRows(box)) EXPECT_LE(ui::txt::CharCount(r), ui::kMessageWrap);
    EXPECT_EQ(box.width, c.width);
    EXPECT_EQ(box.height, c.height);
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.top + box.height, 25);
    EXPECT_EQ(box.left, (80 - box.width) / 2);
    // The button in the last inside row but one.
    EXPECT_EQ(box("Btn", 0).top, box.height - 2 - 2);
  }
  EXPECT_EQ(TextRows(ui::MakeMessageBox(many, 0, ""))[18], "Zeile 18");
  // A line that fits the screen is not broken, beside a mark the same
  // (five columns fewer).
  const std::string line = "Auf der Platte ist eine inkompatible Version des Boot-Manager installiert,";
  ASSERT_EQ(line.size(), 74u);
  EXPECT_EQ(TextRows(ui::MakeMessageBox("Versionskonflikt:\r\r" + line + "\rdie ...", 0, ""))[2], line);
  EXPECT_EQ(ui::MakeMessageBox(line, 0, "").width, 78);
  const std::vector<std::string> beside = TextRows(ui::MakeMessageBox(line, ui::kInformation, ""));
  ASSERT_EQ(beside.size(), 2u);
  EXPECT_LE(ui::txt::CharCount(beside[0]), ui::kMessageWrap - 5);
  EXPECT_EQ(TextRows(ui::MakeMessageBox(std::string(71, 'y'), ui::kInformation, "")).size(), 1u);
  // On a screen of 24 rows the cut box fills those; every box is marked
  // centred, so the view keeps it in the middle of the rows there are.
  const ui::Form short24 = ui::MakeMessageBox(many, 0, "", 24);
  EXPECT_EQ(short24.height, 24);
  EXPECT_EQ(TextRows(short24).size(), 18u);
  EXPECT_TRUE(short24.centred);
  EXPECT_EQ(ui::MakeMessageBox("Kurz.", 0, "", 24).height, 7);
  EXPECT_EQ(ui::MakeMessageBox("A & B", 0, "")("Text").text, "A && B") << "shown as it is";
}

TEST(MessageBox, ButtonsDefaultsMarksAndEscape) {
  struct Case {
    int style;
    std::vector<std::string> captions;
    std::string focus;
    int escape;
  };
  const Case cases[] = {
      {ui::kOkOnly, {"OK"}, "Btn(0)", ui::kResultOk},
      {ui::kOkCancel, {"OK", "Abbrechen"}, "Btn(0)", ui::kResultCancel},
      {ui::kYesNoCancel + ui::kDefaultButton2, {"&Ja", "&Nein", "Abbrechen"}, "Btn(1)", ui::kResultCancel},
      {ui::kYesNo, {"&Ja", "&Nein"}, "Btn(0)", ui::kResultNo},
      {ui::kOkOnly + ui::kDefaultButton2, {"OK"}, "Btn(0)", ui::kResultOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    ui::Form box = ui::MakeMessageBox("Frage?", c.style, "Titel");
    std::vector<std::string> captions;
    for (const auto& k : box.controls)
      if (k.name == "Btn") captions.push_back(k.text);
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(box.focus, c.focus);
    EXPECT_EQ(ui::MessageEscapeResult(c.style), c.escape);
    EXPECT_EQ(box.result, c.escape) << "a box closed otherwise answers as Escape";
    // Centred row of buttons, 2 apart.
    const ui::Control& first = box("Btn", 0);
    const ui::Control& last = box("Btn", static_cast<int>(c.captions.size()) - 1);
    const int inner = box.width - 2;
    EXPECT_LE(std::abs(first.left - (inner - (last.left + last.width))), 1);
  }
  ui::Form stop = ui::MakeMessageBox("Fehler.", ui::kCritical, "");
  EXPECT_EQ(stop("Symbol").backColor, 4);
  EXPECT_EQ(stop("Symbol").foreColor, 15);
  EXPECT_EQ(stop("Text").left, 6) << "text beside the mark";
  EXPECT_EQ(stop.height, 2 + 1 + 3 + 3) << "the mark needs three rows";
  EXPECT_EQ(ui::MakeMessageBox("Info.", ui::kInformation, "")("Symbol").backColor, 1);
  EXPECT_EQ(ui::MakeMessageBox("Ohne.", ui::kOkOnly, "").Find("Symbol"), nullptr);
}

TEST(MessageBox, AnsweredThroughTheUserOperations) {
  struct Case {
    int style;
    std::vector<int> keys;
    int result;
  };
  const Case cases[] = {
      {ui::kYesNoCancel, {ui::kKeyEnter}, ui::kResultYes},
      {ui::kYesNoCancel + ui::kDefaultButton2, {ui::kKeyEnter}, ui::kResultNo},
      {ui::kYesNoCancel, {ui::kKeyRight, ui::kKeyRight, ' '}, ui::kResultCancel},
      {ui::kYesNo, {ui::kKeyLeft, ui::kKeyEnter}, ui::kResultNo},  // round
      {ui::kYesNo, {'n'}, ui::kResultNo},                           // hot key
      {ui::kOkCancel, {ui::kKeyTab, ui::kKeyEnter}, ui::kResultCancel},
      {ui::kYesNo, {ui::kKeyEscape}, ui::kResultNo},
      {ui::kOkOnly, {ui::kKeyRight, ui::kKeyEscape}, ui::kResultOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    ui::Form box = ui::MakeMessageBox("Frage?", c.style, "");
    test::ScriptedUi ui;
    ui.modalScripts["MsgBox"].push_back([&](ui::Form& f) {
      for (int key : c.keys) test::Press(f, key);
    });
    ui.ShowModal(box);
    EXPECT_TRUE(box.unloaded);
    EXPECT_EQ(box.result, c.result);
  }
}

}  // namespace
}  // namespace varno
