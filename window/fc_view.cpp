#include "window/fc_view.h"

#include <algorithm>

#include "window/fc_terminal.h"
#include "window/fc_theme.h"
#include "base/text.h"
#include "platform/linux_machine.h"
#include "window/fc_widgets.h"
#include "window/fc_windows.h"

namespace varno::ui::fc {

using finalcut::FKey;
using finalcut::FPoint;
using finalcut::FSize;
using finalcut::FString;
using finalcut::FWidget;

namespace {

// The key code of the input rules (ui/forms.h) for a key of the toolkit,
// or -1 for a key they do not know (function keys, Ctrl+letter ...).
int KeyCode(FKey key) {
  switch (key) {
    case FKey::Return:
    case FKey::Enter: return kKeyEnter;
    case FKey::Escape:
    case FKey::Escape_mintty: return kKeyEscape;
    case FKey::Backspace:
    case FKey::Erase: return kKeyBackspace;
    case FKey::Tab: return kKeyTab;
    case FKey::Back_tab: return kKeyBackTab;
    case FKey::Up: return kKeyUp;
    case FKey::Down: return kKeyDown;
    case FKey::Left: return kKeyLeft;
    case FKey::Right: return kKeyRight;
    case FKey::Home: return kKeyHome;
    case FKey::End: return kKeyEnd;
    case FKey::Page_up: return kKeyPageUp;
    case FKey::Page_down: return kKeyPageDown;
    case FKey::Del_char: return kKeyDelete;
    default: break;
  }
  const auto v = static_cast<std::uint32_t>(key);
  if (v >= 32 && v < 0x110000 && v != 127) return static_cast<int>(v);
  return -1;
}

// The letter of Alt+letter (the toolkit's Meta keys), 0 for any other key.
// Alt with Shift is no hot key.
char32_t AltLetter(FKey key) {
  const auto v = static_cast<std::uint32_t>(key);
  const auto meta = static_cast<std::uint32_t>(FKey::Meta_offset);
  if (v <= meta + 32 || v >= meta + 0x7F) return 0;
  const char32_t c = v - meta;
  return txt::LowerKey(c) == c ? c : 0;
}

}  // namespace

FormView::Dialog::Dialog(FWidget* parent, FormView* view) : FDialog(parent), view_(view) {
  unsetTitlebarButtonVisibility();
  setTopPadding(1);
  setLeftPadding(1);
  setBottomPadding(1);
  setRightPadding(1);
  finalcut::setWidgetShadow(this, false);
}

// The keys no control took: the window's own, and with no control focused
// the keys of the input rules (a letter is then a hot key).
void FormView::Dialog::onKeyPress(finalcut::FKeyEvent* ev) {
  if (view_->isMain && (ev->key() == FKey::F10 || ev->key() == FKey::Ctrl_c)) {
    ev->accept();
    view_->LeaveByKey();
    return;
  }
  if (view_->isMain && ev->key() == FKey::F1) {
    ev->accept();
    view_->HelpByKey();
    return;
  }
  if (ev->key() == FKey::F6 || ev->key() == FKey::F18) {  // F18: Shift+F6
    ev->accept();
    view_->ui.SwitchWindow(ev->key() == FKey::F18);
    return;
  }
  view_->OnKey(ev);
  if (ev->isAccepted()) return;
  FDialog::onKeyPress(ev);
}

void FormView::Dialog::onMouseDown(finalcut::FMouseEvent* ev) {
  view_->TakeMouse();
  FDialog::onMouseDown(ev);
}

void FormView::Dialog::ShowCaptionRow(bool shown) {
  if (shown == captionRow_) return;
  captionRow_ = shown;
  setTopPadding(shown ? 1 : 0);
}

void FormView::Dialog::draw() {
  if (captionRow_) {
    FDialog::draw();
    return;
  }
  setColor();
  clearArea();
  drawBorder();
}

void FormView::Dialog::onWindowActive(finalcut::FEvent* ev) {
  FDialog::onWindowActive(ev);
  if (!captionRow_ && isShown()) drawTopBorder();
}

void FormView::Dialog::onWindowInactive(finalcut::FEvent* ev) {
  FDialog::onWindowInactive(ev);
  if (!captionRow_ && isShown()) drawTopBorder();
}

void FormView::Dialog::drawTopBorder() { DrawBox(*this, kWinFg, static_cast<int>(getWidth()), 1); }

void FormView::Dialog::drawBorder() {
  DrawBox(*this, kWinFg, static_cast<int>(getWidth()), static_cast<int>(getHeight()), !captionRow_);
}

Placement PlaceWindow(const Form& form, bool isMain, bool compact) {
  Placement p{form.top, form.left, form.height, form.width, true};
  if (!compact) return p;
  if (isMain) {
    p.height = form.height - 1;
    p.captionRow = false;
  } else if (form.centred) {
    p.top = std::max(0, (kMinRows - form.height) / 2);
  } else {
    p.top = std::max(0, form.top - 1);
  }
  return p;
}

FormView::FormView(FcUi& u, Form& f, bool main) : ui(u), isMain(main), form_(&f) {}

FormView::~FormView() { delete dlg; }

FPoint FormView::Origin(const Control& c) const {
  int row = c.top, col = c.left;
  std::string container = c.container;
  for (int depth = 0; !container.empty() && depth < 16; ++depth) {
    const Control* p = nullptr;
    for (const Control& k : form().controls)
      if (k.Key() == container) p = &k;
    if (!p) break;
    row += p->top + 1;
    col += p->left + 1;
    container = p->container;
  }
  return FPoint{col + 1, row + 1};
}

bool FormView::CanFocus(int idx) const {
  if (!Live()) return false;
  if (idx < 0 || idx >= static_cast<int>(items.size()) || idx >= static_cast<int>(form().controls.size()))
    return false;
  const Control& c = form().controls[idx];
  FWidget* w = items[idx].w;
  return w && w->acceptFocus() && ui::CanFocus(form(), c);
}


void FormView::Build() {
  form().focused.clear();  // a new window: nothing has the focus yet
  dlg = new Dialog(ui.ParentWindow(), this);
  if (isMain) FWidget::setMainWidget(dlg);
  const int n = static_cast<int>(form().controls.size());
  items.assign(static_cast<size_t>(n), Item{});

  // Frames first, outer ones before inner ones, so that nothing is drawn
  // over a control; then the rest in table order.
  std::vector<int> order;
  auto depth = [&](int i) {
    int d = 0;
    std::string container = form().controls[i].container;
    while (!container.empty() && d < 16) {
      const Control* p = form().Find(container);
      if (!p) break;
      ++d;
      container = p->container;
    }
    return d;
  };
  for (int i = 0; i < n; ++i)
    if (form().controls[i].kind == Kind::Frame) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return depth(a) < depth(b); });
  for (int i = 0; i < n; ++i)
    if (form().controls[i].kind != Kind::Frame) order.push_back(i);

  for (int i : order) {
    Control& c = form().controls[i];
    FWidget* w = MakeWidget(dlg, this, i, c);
    if (c.tab < 0 || !TakesFocus(c.kind)) w->unsetFocusable();
    w->setGeometry(Origin(c), FSize{static_cast<std::size_t>(std::max(1, c.width)),
                                    static_cast<std::size_t>(std::max(1, c.height))});
    items[i].w = w;
  }

  // Tab order: the toolkit moves the focus in the order of the window's
  // children, so the children are put in the order of the tab column
  // (controls without a tab stop keep their place in front).
  auto& children = dlg->getChildren();
  auto rank = [&](finalcut::FObject* o) -> long {
    for (int i = 0; i < n; ++i)
      if (items[i].w == o) {
        const Control& c = form().controls[i];
        // Frames go last: the toolkit hands a click to the first child
        // whose area holds it, and a frame holds the controls inside it.
        if (c.kind == Kind::Frame) return 1L << 30;
        return TakesFocus(c.kind) && c.tab >= 0 ? 1 + c.tab : 0;
      }
    return -1;
  };
  std::stable_sort(children.begin(), children.end(),
                   [&](finalcut::FObject* a, finalcut::FObject* b) { return rank(a) < rank(b); });
}

void FormView::MirrorControl(int i) {
  if (!Live()) return;
  Control& c = form().controls[i];
  Item& it = items[i];
  FWidget* w = it.w;
  if (!w) return;
  const bool fresh = it.fresh;
  bool redraw = false;

  if (fresh || c.top != it.shown.top || c.left != it.shown.left || c.width != it.shown.width ||
      c.height != it.shown.height || c.container != it.shown.container) {
    if (!fresh)
      w->setGeometry(Origin(c), FSize{static_cast<std::size_t>(std::max(1, c.width)),
                                      static_cast<std::size_t>(std::max(1, c.height))});
    redraw = true;
  }

  const bool en = IsEnabledIn(form(), c), vis = IsVisibleIn(form(), c);
  if (!vis) {
    // An invisible control is never drawn. Its state waits until it is
    // shown: the toolkit's widgets draw while they change (a list box that
    // is cleared paints its empty box), whether they are shown or not.
    if (fresh || it.effVisible) {
      if (!dlg->isShown())
        w->setVisible(false);
      else
        w->hide();
    }
    it.effVisible = false;
    it.stale = true;
    it.shown.top = c.top;
    it.shown.left = c.left;
    it.shown.width = c.width;
    it.shown.height = c.height;
    it.shown.container = c.container;
    it.fresh = false;
    return;
  }
  // Shown again after changes while it was invisible: mirrored as new.
  const bool full = fresh || it.stale;

  if (MirrorWidget(w, c, it.shown, full)) redraw = true;

  if (full || en != it.effEnabled) {
    // The toolkit never takes the focus from a disabled widget, and a
    // widget that keeps it that way can never get it again: it lets go
    // before it is disabled.
    if (!en && w->hasFocus()) w->unsetFocus();
    w->setEnable(en);
    redraw = true;
  }
  if (full || !it.effVisible) {
    // Before the window is on screen only the flag is set; showing a child
    // of a hidden window would keep the window's own show from drawing it.
    if (!dlg->isShown())
      w->setVisible(true);
    else
      w->show();
    redraw = true;
  }
  it.effEnabled = en;
  it.effVisible = true;
  it.stale = false;
  it.shown = c;
  it.fresh = false;
  if (redraw && dlg->isShown()) w->redraw();
}

void FormView::Mirror() {
  if (!Live()) return;
  if (!dlg) return;
  mirroring = true;
  if (form().caption != shownCaption) {
    dlg->setText(ToF(form().caption));
    shownCaption = form().caption;
    if (dlg->isShown()) dlg->redraw();
  }
  if (isMain) {
    // Without the caption row the caption stands in the terminal's title.
    const std::string title = ui.Compact() ? form().caption : "";
    if (title != shownTitle) {
      if (title.empty())
        RestoreTitle();
      else
        ShowTitle(title);
      shownTitle = title;
    }
  }
  const Placement place = PlaceWindow(form(), isMain, ui.Compact());
  if (place.top != shownTop || place.left != shownLeft || place.width != shownW ||
      place.height != shownH || ui.OriginColumn() != shownColumn || ui.OriginRow() != shownRow) {
    dlg->ShowCaptionRow(place.captionRow);
    dlg->setGeometry(FPoint{ui.OriginColumn() + place.left + 1, ui.OriginRow() + place.top + 1},
                     FSize{static_cast<std::size_t>(std::max(4, place.width)),
                           static_cast<std::size_t>(std::max(3, place.height))});
    shownTop = place.top;
    shownLeft = place.left;
    shownColumn = ui.OriginColumn();
    shownRow = ui.OriginRow();
    shownW = place.width;
    shownH = place.height;
  }
  const int n = std::min(static_cast<int>(items.size()), static_cast<int>(form().controls.size()));
  for (int i = 0; i < n; ++i) MirrorControl(i);
  // Only the active window moves the toolkit's focus (there is one for all
  // windows, and a widget that takes it activates its window); another one
  // shows its focus when it is active again.
  if (dlg->isWindowActive()) ShowFocus();
  mirroring = false;
}

int FormView::IndexOf(const Control* c) const {
  if (!c) return -1;
  int i = static_cast<int>(c - form().controls.data());
  return i >= 0 && i < static_cast<int>(items.size()) ? i : -1;
}

void FormView::TakeMouse() {
  if (!Live()) return;
  if (dlg && !dlg->isWindowActive() && !ui.ModalOpen()) ui.ActivateView(this);
}

void FormView::FocusWidget(int idx) {
  FWidget* w = items[idx].w;
  if (w->hasFocus() && FWidget::getFocusWidget() == w) return;
  FWidget* old = FWidget::getFocusWidget();
  w->setFocus();
  if (old && old != w) old->redraw();
  w->redraw();
}

void FormView::ShowFocus() {
  if (!Live() || !dlg) return;
  const int idx = IndexOf(form().Find(form().focused));
  if (CanFocus(idx)) FocusWidget(idx);
}

void FormView::FollowToolkitFocus() {
  if (!Live() || !dlg || ui.Pending()) return;
  int idx = -1;
  for (FWidget* p = FWidget::getFocusWidget(); p && idx < 0; p = p->getParentWidget())
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
      if (items[i].w == p) idx = i;
  if (idx < 0 || idx >= static_cast<int>(form().controls.size()) ||
      form().controls[idx].Key() == form().focused)
    return;
  ui.Run(*this, [&] { user::Focus(form(), form().controls[idx]); });
}

void FormView::SettleRecord() {
  if (!Live() || settling_ || ui.Pending()) return;
  settling_ = true;
  ++busy;
  ui.Guarded([&] { SettleFocus(form()); });
  --busy;
  settling_ = false;
}

void FormView::Settle() {
  SettleRecord();
  if (ui.Pending()) return;
  ui.AfterHandler();
  ShowFocus();
}

void FormView::ShowWindow() {
  if (!Live()) return;
  // A window coming on screen gets its focus first: the toolkit's show()
  // draws it and sends it to the terminal in one go, so the frame it sends
  // is the finished one and nothing has to be drawn a second time.
  bool drawn = false;
  if (!dlg->isModal() && !dlg->isShown()) {
    Settle();
    if (!Live() || ui.Pending()) return;
    {
      // The first window shown sets the terminal up, and the toolkit then
      // puts its own signal handlers in (they abort the program): the end
      // signals wait meanwhile and reach the program's handler afterwards.
      EndSignalsHeld held;
      dlg->show();
    }
    drawn = dlg->isShown();
  }
  // A modal window is shown by its exec(), which runs the loop.
  if (!dlg->isModal() && !drawn) {
    dlg->activateDialog();
    dlg->raiseWindow();
  }
  if (!drawn) Settle();
  if (Live() && dlg->isShown() && !drawn) dlg->redraw();
}

void FormView::Flush() {
  if (dlg) dlg->Flush();
}

void FormView::OnKey(finalcut::FKeyEvent* ev) {
  const char32_t alt = AltLetter(ev->key());
  const int code = alt ? 0 : KeyCode(ev->key());
  if (!alt && code < 0) return;
  ev->accept();
  if (!Live()) return;
  ui.Run(*this, [&] {
    if (alt) user::HotKey(form(), alt);
    else user::Key(form(), code);
  });
}

void FormView::OnClick(int idx) {
  if (!Live()) return;
  ui.Run(*this, [&] { user::Click(form(), form().controls[idx]); });
}

void FormView::OnFocus(int idx) {
  if (!Live()) return;
  ui.Run(*this, [&] { user::Focus(form(), form().controls[idx]); });
}

void FormView::ClickButtonByKey(const std::u32string& caption) {
  if (!Live()) return;
  for (Control& c : form().controls) {
    if (c.kind != Kind::Button || txt::ParseCaption(c.text).text != caption) continue;
    ui.Run(*this, [&] { user::Click(form(), c); });
    return;
  }
}

void FormView::OnDblClick(int idx) {
  if (!Live()) return;
  ui.Run(*this, [&] { user::DblClick(form(), form().controls[idx]); });
}

void FormView::OnChoose(int idx, int index, bool shown) {
  if (!Live() || index < 0) return;
  if (shown) items[idx].shown.listIndex = index;
  ui.Run(*this, [&] { user::Choose(form(), form().controls[idx], index); });
}

void FormView::OnTopIndex(int idx, int top) {
  if (!Live()) return;
  form().controls[idx].topIndex = top;
  items[idx].shown.topIndex = top;
}
}  // namespace varno::ui::fc
