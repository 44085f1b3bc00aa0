/*
 * Drives the one-line notice window through a ScriptedUi, which logs openings and closings in
 * events and keeps a snapshot of the form for each drawing in updates. OpenNotice shows the form,
 * SetNoticeText redraws it and CloseNotice takes it away. The open window is state shared between
 * calls and tied to the ui it was opened on, so the tests close what they open before their ui
 * goes out of scope.
 */
#include "dialogs/notice.h"

#include <gtest/gtest.h>

#include <memory>

#include "scripted_ui.h"
#include "ui/forms.h"

namespace varno {
namespace {

using test::ScriptedUi;

TEST(Notice, DefinitionCentredAndShownWithoutBlocking) {
  const ui::Form def = MakeNoticeForm();
  EXPECT_EQ(def.name, "Hinweis");
  EXPECT_EQ(def.caption, "Hinweis");
  EXPECT_EQ(def.width, 35);
  EXPECT_EQ(def.height, 6);
  EXPECT_FALSE(def.modal);
  const ui::Control& label = def("HwLbl");
  EXPECT_EQ(label.kind, ui::Kind::Label);
  EXPECT_EQ(label.top, 1);
  EXPECT_EQ(label.left, 1);
  EXPECT_EQ(label.height, 2);
  EXPECT_EQ(label.width, 31);
  EXPECT_EQ(label.text, "...");
  EXPECT_EQ(def.controls.size(), 1u) << "no buttons";

  ScriptedUi ui;
  OpenNotice(ui, "Aktuellen Boot-Track sichern");
  ASSERT_EQ(ui.events, (std::vector<std::string>{"modeless:Hinweis"}));
  const ui::Form& shown = ui.updates["Hinweis"].back();
  EXPECT_EQ(shown.caption, "Aktuellen Boot-Track sichern");
  EXPECT_EQ(shown("HwLbl").text, "...");
  // Centred on an 80 by 25 text screen: column 22, and row 9 because 19 / 2 rounds down.
  EXPECT_EQ(shown.left, (80 - 35) / 2);
  EXPECT_EQ(shown.top, (25 - 6) / 2);
  CloseNotice(ui);
}

TEST(Notice, EveryTextChangeIsDrawnAtOnce) {
  ScriptedUi ui;
  OpenNotice(ui, "Boot-Manager installieren", std::string("Schreibe"));
  EXPECT_EQ(ui.updates["Hinweis"].back()("HwLbl").text, "Schreibe");
  SetNoticeText(ui, "Sichere Sektor 1 von 17");
  SetNoticeText(ui, "Sichere Sektor 2 von 17");
  // The opening draws once and each text change once more, so index 0 is the opening and 1 and 2
  // are the two changes.
  ASSERT_EQ(ui.updates["Hinweis"].size(), 3u);
  EXPECT_EQ(ui.updates["Hinweis"][1]("HwLbl").text, "Sichere Sektor 1 von 17");
  EXPECT_EQ(ui.updates["Hinweis"][2]("HwLbl").text, "Sichere Sektor 2 von 17");
  EXPECT_EQ(ui.updates["Hinweis"][2].caption, "Boot-Manager installieren");
  EXPECT_TRUE(NoticeIsOpen(ui));
  CloseNotice(ui);
  EXPECT_FALSE(NoticeIsOpen(ui));
  EXPECT_EQ(ui.events.back(), "close:Hinweis");
}

TEST(Notice, CloseWithoutOpenAndReopenFromDefinition) {
  ScriptedUi ui;
  CloseNotice(ui);
  SetNoticeText(ui, "nothing open");
  EXPECT_TRUE(ui.events.empty());
  EXPECT_TRUE(ui.updates.empty());

  OpenNotice(ui, "Eins", std::string("Text"));
  CloseNotice(ui);
  CloseNotice(ui);  // the second close does nothing
  EXPECT_EQ(ui.events, (std::vector<std::string>{"modeless:Hinweis", "close:Hinweis"}));
  // The text is back to the definition's dots: nothing of the first notice carries over.
  OpenNotice(ui, "Zwei");
  EXPECT_EQ(ui.updates["Hinweis"].back()("HwLbl").text, "...");
  // Opening over an open notice closes that one first.
  OpenNotice(ui, "Drei");
  EXPECT_EQ(ui.events, (std::vector<std::string>{"modeless:Hinweis", "close:Hinweis",
                                                 "modeless:Hinweis", "close:Hinweis",
                                                 "modeless:Hinweis"}));
  CloseNotice(ui);
}

// Two uis at once: calls on the second must leave no trace there, though a notice is open on the
// first.
TEST(Notice, AWindowLeftOpenOnAnotherUiIsNotClosedOnThisOne) {
  ScriptedUi first, second;
  OpenNotice(first, "Alt");
  CloseNotice(second);
  EXPECT_TRUE(second.events.empty());
  SetNoticeText(second, "x");
  EXPECT_TRUE(second.updates.empty());
  CloseNotice(first);
}

// Records whether the notice's form record is still alive: a token held
// by the handler of every form shown goes with the record.
class LifetimeUi : public ScriptedUi {
 public:
  std::vector<std::weak_ptr<int>> records;
  // The handler's copy of the token becomes the sole owner once this function returns, so the
  // weak_ptr expires when the form is destroyed.
  void ShowModeless(ui::Form& form) override {
    auto token = std::make_shared<int>(0);
    records.push_back(token);
    form.handler = [token](ui::Form&, ui::Control*, ui::Event, int&) {};
    ScriptedUi::ShowModeless(form);
    updates[form.name].back().handler = nullptr;  // the snapshot holds no token
  }
  void Update(ui::Form& form) override {
    ScriptedUi::Update(form);
    // A redraw copies the handler into the snapshot too; left there, it would keep the token alive
    // after the close.
    updates[form.name].back().handler = nullptr;
  }
};

TEST(Notice, EachRecordGoesWithItsWindow) {
  LifetimeUi ui;
  for (int i = 0; i < 3; ++i) {
    OpenNotice(ui, "Runde " + std::to_string(i));
    EXPECT_FALSE(ui.records.back().expired()) << "alive while open";
    SetNoticeText(ui, "x");
  }
  // Each opening closed the one before: only the last record is left.
  ASSERT_EQ(ui.records.size(), 3u);
  // An opening that kept the old record would leave this token alive.
  EXPECT_TRUE(ui.records[0].expired());
  EXPECT_TRUE(ui.records[1].expired());
  EXPECT_FALSE(ui.records[2].expired());
  CloseNotice(ui);
  EXPECT_TRUE(ui.records[2].expired());
}

}  // namespace
}  // namespace varno
