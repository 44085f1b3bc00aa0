#include "dialogs/notice.h"

#include "dialogs/text_utils.h"
#include "ui/forms.h"

namespace varno {

namespace {

// The open notice window and the toolkit it is shown on. A window left
// open on another Ui (a run that ended inside an operation) is forgotten,
// not closed: that toolkit is gone.
struct OpenWindow {
  ui::Ui* owner = nullptr;
  ui::Form form;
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
  ui::Control label;
  label.name = "HwLbl";
  label.kind = ui::Kind::Label;
  label.top = 1;
  label.left = 1;
  label.height = 2;
  label.width = 31;
  label.text = "...";
  f.controls.push_back(label);
  return f;
}

void OpenNotice(ui::Ui& ui, const std::string& title, const std::optional<std::string>& text) {
  CloseNotice(ui);
  OpenWindow& w = Current();
  w.form = MakeNoticeForm();
  CenterForm(w.form);
  w.form.caption = title;
  if (text) w.form("HwLbl").text = *text;
  w.owner = &ui;
  ui.ShowModeless(w.form);
}

void SetNoticeText(ui::Ui& ui, const std::string& text) {
  if (!IsOpenOn(ui)) return;
  OpenWindow& w = Current();
  w.form("HwLbl").text = text;
  ui.Update(w.form);
}

void CloseNotice(ui::Ui& ui) {
  OpenWindow& w = Current();
  if (w.owner == nullptr) return;
  if (w.owner == &ui) {
    w.form.Unload();
    ui.CloseModeless(w.form);
  }
  w.owner = nullptr;
  w.form = ui::Form{};
}

bool NoticeIsOpen(const ui::Ui& ui) { return IsOpenOn(ui); }

}  // namespace varno
