#include "dialogs/notice.h"

#include <memory>

#include "dialogs/text_utils.h"
#include "ui/forms.h"

namespace varno {

namespace {

// The open notice window: its record and the toolkit it is shown on. A
// window left open on another Ui (a run that ended inside an operation) is
// forgotten, not closed: that toolkit is gone. The record lives while the
// window is open; a view lets go of its record when it is closed, so the
// record goes with CloseNotice.
struct OpenWindow {
  ui::Ui* owner = nullptr;
  std::unique_ptr<ui::Form> form;
};

OpenWindow& Current() {
  static OpenWindow window;
  return window;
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
  w.form = std::make_unique<ui::Form>(MakeNoticeForm());
  ui::Form& form = *w.form;
  CenterForm(form);
  form.caption = title;
  if (text) form(notice_form::kText).text = *text;
  w.owner = &ui;
  ui.ShowModeless(form);
}

void SetNoticeText(ui::Ui& ui, const std::string& text) {
  if (!IsOpenOn(ui)) return;
  ui::Form& form = *Current().form;
  form(notice_form::kText).text = text;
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
  w.form.reset();
}

bool NoticeIsOpen(const ui::Ui& ui) { return IsOpenOn(ui); }

}  // namespace varno
