#include "dialogs/notice.h"

#include <memory>
#include <vector>

#include "dialogs/text_utils.h"
#include "ui/forms.h"

namespace varno {

namespace {

// The open notice window and the toolkit it is shown on. A window left
// open on another Ui (a run that ended inside an operation) is forgotten,
// not closed: that toolkit is gone.
//
// The toolkit's view of a window refers to its form record and may outlive
// the window a little (until its next event-loop pass), so every notice
// gets a record of its own that is never freed or reused.
struct OpenWindow {
  ui::Ui* owner = nullptr;
  ui::Form* form = nullptr;
};

OpenWindow& Current() {
  static OpenWindow window;
  return window;
}

ui::Form& NewRecord() {
  static std::vector<std::unique_ptr<ui::Form>> records;
  records.push_back(std::make_unique<ui::Form>(MakeNoticeForm()));
  return *records.back();
}

bool IsOpenOn(const ui::Ui& ui) { return Current().owner == &ui; }

}  // namespace

ui::Form MakeNoticeForm() {
  ui::Form f;
  f.name = "Hinweis";
  f.caption = "Hinweis";
  f.width = kNoticeWidth;
  f.height = kNoticeHeight;
  f.modal = false;
  f.controls.push_back(ui::MakeControl("HwLbl", -1, ui::Kind::Label, "", 1, 1, 2, 31, -1, "..."));
  return f;
}

void OpenNotice(ui::Ui& ui, const std::string& title, const std::optional<std::string>& text) {
  CloseNotice(ui);
  OpenWindow& w = Current();
  ui::Form& form = NewRecord();
  CenterForm(form);
  form.caption = title;
  if (text) form("HwLbl").text = *text;
  w.form = &form;
  w.owner = &ui;
  ui.ShowModeless(form);
}

void SetNoticeText(ui::Ui& ui, const std::string& text) {
  if (!IsOpenOn(ui)) return;
  ui::Form& form = *Current().form;
  form("HwLbl").text = text;
  ui.Update(form);
}

void CloseNotice(ui::Ui& ui) {
  OpenWindow& w = Current();
  if (w.owner == nullptr) return;
  if (w.owner == &ui) {
    w.form->Unload();
    ui.CloseModeless(*w.form);
  }
  w.owner = nullptr;
  w.form = nullptr;
}

bool NoticeIsOpen(const ui::Ui& ui) { return IsOpenOn(ui); }

}  // namespace varno
