#include "dialogs/help.h"

#include <memory>

#include "dialogs/services.h"
#include "ui/forms.h"
#include "base/text.h"

namespace varno {

namespace {

using ui::Control;
using ui::Event;
using ui::Form;
using ui::Kind;
using ui::MakeControl;

// True only while the window is filled and shown: choosing a topic while
// the list is being refilled must not scroll anything.
bool HelpReady = false;

// The open help window and the toolkit it is shown on. The window closes
// itself (OK, Escape), so the toolkit's view of it lets go of its record
// only after the handler has returned; every opening from the closed state
// therefore gets a record of its own, and the one before it is kept until
// the opening after that, when its view is long gone. Opening it again
// while it is open refills the open record.
struct OpenWindow {
  ui::Ui* owner = nullptr;
  Form* form = nullptr;
};

OpenWindow& Current() {
  static OpenWindow window;
  return window;
}

Form& NewRecord() {
  static std::unique_ptr<Form> previous, latest;
  previous = std::move(latest);
  latest = std::make_unique<Form>(MakeHelpForm());
  return *latest;
}

void GoToTopic(ui::Ui& ui, Form& form) {
  if (!HelpReady) return;
  const Control& list = form(help_form::kTopics);
  if (list.listIndex < 0 || list.listIndex >= list.ListCount()) return;
  Control& text = form(help_form::kText);
  const int offset = TopicOffset(text.text, list.items[list.listIndex]);
  if (offset < 0) return;
  // First to the end, then back up to the title: moving the caret up from
  // below brings the title line to the top of the box.
  text.selStart = ui::txt::CharCount(text.text);
  text.selLength = 0;
  ui.Update(form);
  text.selStart = offset;
}

void HelpFormEvent(ui::Ui& ui, Form& form, Control* control, Event event, int& key) {
  if (event == Event::Unload) {
    OpenWindow& w = Current();
    if (w.form == &form) w = OpenWindow{};
    return;
  }
  if (!control) return;
  if (event == Event::KeyPress && key == ui::kKeyEscape) {
    // Escape leaves the window from any of its controls, like "&OK".
    key = 0;
    form.Unload();
    return;
  }
  if (help_form::kTopics.Is(*control) && event == Event::Click) {
    GoToTopic(ui, form);
  } else if (help_form::kOk.Is(*control) && event == Event::Click) {
    form.Unload();
  } else if (help_form::kText.Is(*control) && event == Event::KeyPress) {
    key = 0;  // reading only; the scroll keys never get here
  }
}

}  // namespace

int TopicOffset(const std::string& text, const std::string& title) {
  const std::size_t at = text.find(title);
  if (title.empty() || at == std::string::npos) return -1;
  return ui::txt::CharOffset(text, at + 1);
}

ui::Form MakeHelpForm() {
  Form f;
  f.name = "HelpForm";
  f.caption = "Hilfe";
  f.top = 0;
  f.left = 0;
  f.height = 22;
  // Wide enough for the longest topic title in the closed list (57
  // characters with its mark, and the list's arrow and the blank before
  // it): the frame, the list, the button and the text as wide as they need.
  f.width = 76;
  f.modal = false;
  auto add = [&](Control c) { f.controls.push_back(std::move(c)); };
  add(MakeControl("Rahmen1", -1, Kind::Frame, "", 0, 1, 3, 68, 2, ""));
  add(MakeControl("Bezeichnung1", -1, Kind::Label, "Rahmen1", 0, 0, 1, 6, 4, "Thema:"));
  add(MakeControl("ThemenListe", -1, Kind::DropDown, "Rahmen1", 0, 7, 1, 59, 3, ""));
  add(MakeControl("Btn", -1, Kind::Button, "", 0, 70, 3, 4, 1, "&OK"));
  add(MakeControl("HilfeText", -1, Kind::TextBox, "", 3, 1, 17, help_form::kTextWidth, 0, ""));
  Control& text = f(help_form::kText);
  text.multiLine = true;
  text.readOnly = true;
  return f;
}

void ShowHelp(ui::Ui& ui) {
  HelpReady = false;
  OpenWindow& w = Current();
  if (w.form == nullptr || w.owner != &ui || w.form->unloaded) {
    w.form = &NewRecord();
    w.owner = &ui;
  }
  Form& form = *w.form;
  // Text, topics and rows as the build prepared them: the box finds its
  // rows ready and only draws them.
  const PreparedHelp& help = HelpPrepared();
  ui::txt::AddPreparedRows(help.rows);
  static const std::string text(help.text);

  Control& list = form(help_form::kTopics);
  list.Clear();
  for (std::string_view topic : help.topics) list.AddItem(std::string(topic));
  if (list.ListCount() > 0) list.listIndex = 0;

  Control& box = form(help_form::kText);
  box.text = text;
  box.selStart = 0;
  box.selLength = 0;
  box.topIndex = 0;

  form.caption = "Hilfe";
  form.top = 0;
  form.left = 0;
  form.handler = [&ui](Form& f, Control* control, Event event, int& key) {
    HelpFormEvent(ui, f, control, event, key);
  };
  form.SetFocus(help_form::kText);
  ui.ShowModeless(form);
  HelpReady = true;
}


ui::Form* OpenHelpWindow(const ui::Ui& ui) {
  const OpenWindow& w = Current();
  return w.owner == &ui && w.form != nullptr && !w.form->unloaded ? w.form : nullptr;
}

}  // namespace varno
