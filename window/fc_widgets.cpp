// The widgets of the controls. Frame, label, button, check and option box,
// text boxes and the drop-down list are drawn here, because the toolkit's
// own ones lack what the forms need (a frame's caption with its hot key,
// the "&" rules, asterisk passwords, a selection, word wrap, a drop-down
// list that survives its window); the list box is the toolkit's.
//
// The widgets draw their control's record and decide nothing about input:
// every key goes to the view (Bound), which hands it to the input rules of
// ui/forms.h (KeyPress handler, focus, hot keys, editing, choosing); a
// click first gives the window the keyboard and the control the focus. The
// keys a widget keeps for itself only move what it shows: the scroll keys
// of a multi-line box, F4 and Alt+Down opening a drop-down's list window.
#include "window/fc_widgets.h"

#include <algorithm>
#include <memory>
#include <tuple>

#include "window/fc_theme.h"
#include "window/fc_charset.h"
#include "window/fc_view.h"
#include "window/fc_windows.h"
#include "base/text.h"

namespace varno::ui::fc {

namespace {

using finalcut::FKey;
using finalcut::FPoint;
using finalcut::FSize;
using finalcut::FString;
using finalcut::FWidget;

FString ToF(const std::u32string& s) {
  const std::u32string shown = ForTerminal(s).text;
  std::wstring w;
  w.reserve(shown.size());
  for (char32_t c : shown) w.push_back(static_cast<wchar_t>(txt::Printable(c)));
  return FString(w);
}

// What the widget of a control has in common, whatever toolkit class it
// is: its view and index, and the one way to hand input to the view.
template <typename Base>
class Bound : public Base {
 public:
  Bound(FWidget* parent, FormView* view, int idx) : Base(parent), view_(view), idx_(idx) {}
  // Every key the widget does not keep for itself goes to the input rules.
  void onKeyPress(finalcut::FKeyEvent* ev) override { view_->OnKey(ev); }

 protected:
  // A mouse button went down on the widget: the window takes the keyboard,
  // and for the left button the control takes the focus (when focus).
  // True for the left button.
  bool TakeClick(finalcut::FMouseEvent* ev, bool focus = true) {
    view_->TakeMouse();
    if (ev->getButton() != finalcut::MouseButton::Left) return false;
    if (focus) view_->OnFocus(idx_);
    return true;
  }

  FormView* view_;
  int idx_;
};

// The base of the widgets drawn here: caption with its hot key marked,
// colours.
class Cell : public Bound<FWidget> {
 public:
  Cell(FWidget* parent, FormView* view, int idx) : Bound(parent, view, idx) { unsetVisibleCursor(); }
  void SetCaption(const std::string& utf8) { cap_ = ForTerminal(txt::ParseCaption(utf8)); }
  void SetColors(int fg, int bg) {
    fg_ = fg;
    bg_ = bg;
  }
  // A click on a frame or a label: the window takes the keyboard.
  void onMouseDown(finalcut::FMouseEvent* ev) override { TakeClick(ev, false); }

 protected:
  // Prints the caption at (x, y), at most width cells, hot key marked.
  void PrintCaption(int x, int y, int width, int fg, int bg, int hotFg) {
    print() << FPoint{x, y};
    for (int i = 0; i < static_cast<int>(cap_.text.size()) && i < width; ++i) {
      bool hot = i == cap_.hotPos && isEnabled();
      setColor(Col(hot ? hotFg : fg), Col(bg));
      print(static_cast<wchar_t>(txt::Printable(cap_.text[i])));
    }
  }
  void Fill(int x, int y, int n, int fg, int bg, wchar_t c = L' ') {
    if (n <= 0) return;
    setColor(Col(fg), Col(bg));
    print() << FPoint{x, y} << FString(static_cast<std::size_t>(n), c);
  }
  int W() const { return static_cast<int>(getWidth()); }
  int H() const { return static_cast<int>(getHeight()); }

  txt::Caption cap_;
  int fg_ = kWinFg, bg_ = kWinBg;
};

class FrameW final : public Cell {
 public:
  using Cell::Cell;

 protected:
  void draw() override {
    int w = W(), h = H();
    int fg = isEnabled() ? kWinFg : kOffFg;
    DrawBox(*this, fg, w, h);
    if (!cap_.text.empty() && w > 4) {
      // "┌ caption ┐": the caption may use every cell between the two blanks.
      int room = w - 4;
      Fill(2, 1, 1, fg, kWinBg);
      PrintCaption(3, 1, room, fg, kWinBg, kHotFg);
      int n = std::min(static_cast<int>(cap_.text.size()), room);
      Fill(3 + n, 1, 1, fg, kWinBg);
    }
  }
};

class LabelW final : public Cell {
 public:
  using Cell::Cell;

 protected:
  void draw() override {
    int fg = isEnabled() ? fg_ : kOffFg;
    auto rows = txt::WrapText(cap_.text, W());
    int pos = 0;  // running index into cap_.text to place the hot key
    for (int y = 1; y <= H(); ++y) {
      Fill(1, y, W(), fg, bg_);
      if (y - 1 >= static_cast<int>(rows.size())) continue;
      const auto& row = rows[y - 1];
      print() << FPoint{1, y};
      for (int x = 0; x < static_cast<int>(row.size()) && x < W(); ++x) {
        // Find this character in the caption text from pos on.
        while (pos < static_cast<int>(cap_.text.size()) && cap_.text[pos] != row[x]) ++pos;
        bool hot = pos == cap_.hotPos && isEnabled();
        setColor(Col(hot ? kHotFg : fg), Col(bg_));
        print(static_cast<wchar_t>(txt::Printable(row[x])));
        ++pos;
      }
    }
  }
};

class ButtonW final : public Cell {
 public:
  ButtonW(FWidget* parent, FormView* view, int idx) : Cell(parent, view, idx) { setFocusable(true); }
  void onMouseDown(finalcut::FMouseEvent* ev) override { TakeClick(ev); }
  void onMouseUp(finalcut::FMouseEvent* ev) override {
    if (ev->getButton() != finalcut::MouseButton::Left) return;
    if (getTermGeometry().contains(ev->getTermPos())) view_->OnClick(idx_);
  }

 protected:
  void draw() override {
    int w = W(), h = H();
    bool on = isEnabled();
    bool focus = hasFocus() && on;
    int fg = on ? kWinFg : kOffFg;
    int row = (h + 1) / 2;
    for (int y = 1; y <= h; ++y) Fill(1, y, w, fg, kWinBg);
    int inner0 = 1, innerW = w;
    if (h >= 3) {
      DrawBox(*this, fg, w, h);
      inner0 = 2;
      innerW = w - 2;
    } else {
      setColor(Col(fg), Col(kWinBg));
      print() << FPoint{1, row} << L'[' << FPoint{w, row} << L']';
      inner0 = 2;
      innerW = w - 2;
    }
    int cfg = focus ? kFocusFg : fg, cbg = focus ? kFocusBg : kWinBg;
    Fill(inner0, row, innerW, cfg, cbg);
    int n = std::min(static_cast<int>(cap_.text.size()), innerW);
    PrintCaption(inner0 + (innerW - n) / 2, row, n, cfg, cbg, focus ? kFocusHotFg : kHotFg);
  }
};

class ToggleW final : public Cell {
 public:
  ToggleW(FWidget* parent, FormView* view, int idx, bool option)
      : Cell(parent, view, idx), option_(option) {
    setFocusable(true);
  }
  void SetValue(int v) {
    value_ = v;
    redraw();
  }
  void onMouseDown(finalcut::FMouseEvent* ev) override {
    if (TakeClick(ev)) view_->OnClick(idx_);
  }

 protected:
  void draw() override {
    bool on = isEnabled();
    bool focus = hasFocus() && on;
    int fg = on ? kWinFg : kOffFg;
    for (int y = 1; y <= H(); ++y) Fill(1, y, W(), fg, kWinBg);
    setColor(Col(fg), Col(kWinBg));
    print() << FPoint{1, 1};
    if (option_)
      print() << L'(' << (value_ ? L'\u2022' : L' ') << L')';
    else
      print() << L'[' << (value_ ? L'X' : L' ') << L']';
    int cfg = focus ? kFocusFg : fg, cbg = focus ? kFocusBg : kWinBg;
    int n = std::min(static_cast<int>(cap_.text.size()), W() - 4);
    if (n > 0) PrintCaption(5, 1, n, cfg, cbg, focus ? kFocusHotFg : kHotFg);
  }

 private:
  bool option_;
  int value_ = 0;
};

// A single-line text box; with a height of 3 or more it has a border. It
// shows the record's text, selection and caret (at selStart + selLength);
// the input rules edit them.
class EditW final : public Cell {
 public:
  EditW(FWidget* parent, FormView* view, int idx) : Cell(parent, view, idx) {
    setFocusable(true);
    setVisibleCursor(true);
  }
  void Show(const Control& c) {
    password_ = c.password;
    text_ = txt::Decode(c.text);
    const int n = static_cast<int>(text_.size());
    selStart_ = std::clamp(c.selStart, 0, n);
    selLength_ = std::clamp(c.selLength, 0, n - selStart_);
    redraw();
  }
  void onMouseDown(finalcut::FMouseEvent* ev) override { TakeClick(ev); }

 protected:
  void draw() override {
    int w = W(), h = H();
    bool on = isEnabled();
    int row = 1, x0 = 1, vw = w;
    if (h >= 3) {
      DrawBox(*this, on ? kWinFg : kOffFg, w, h);
      row = (h + 1) / 2;
      x0 = 2;
      vw = w - 2;
      for (int y = 2; y < h; ++y) Fill(2, y, vw, kFieldFg, kFieldBg);
    }
    if (vw < 1) return;
    // The cursor, the selection and the scroll offset count cells of the
    // text as shown.
    const txt::Shown shown = password_ ? txt::Shown{} : ForTerminal(text_);
    const std::u32string& cells = password_ ? std::u32string(text_.size(), U'*') : shown.text;
    const auto cell = [&](int i) { return password_ ? i : static_cast<int>(shown.at[static_cast<size_t>(i)]); };
    const int cursor = cell(selStart_ + selLength_);
    const int selFrom = cell(selStart_), selTo = cell(selStart_ + selLength_);
    // Without the focus the box shows its text from the first character;
    // with it, the caret's part of the text.
    if (!hasFocus()) offset_ = 0;
    if (hasFocus() && cursor < offset_) offset_ = cursor;
    if (hasFocus() && cursor - offset_ >= vw) offset_ = cursor - vw + 1;
    int fg = on ? kFieldFg : kOffFg;
    Fill(x0, row, vw, fg, kFieldBg);
    print() << FPoint{x0, row};
    for (int i = offset_; i < static_cast<int>(cells.size()) && i - offset_ < vw; ++i) {
      if (hasFocus() && i >= selFrom && i < selTo)
        setColor(Col(kFocusFg), Col(kFocusBg));
      else
        setColor(Col(fg), Col(kFieldBg));
      print(static_cast<wchar_t>(txt::Printable(cells[i])));
    }
    setCursorPos({x0 + cursor - offset_, row});
  }

 private:
  std::u32string text_;
  int selStart_ = 0, selLength_ = 0, offset_ = 0;
  bool password_ = false;
};

// A multi-line text box: word-wrapped, with a vertical scroll bar in its
// last column. The scroll keys move the view and are not handed to the
// KeyPress handler (they change nothing); every other key is.
class ViewW final : public Cell {
 public:
  ViewW(FWidget* parent, FormView* view, int idx, bool focusable) : Cell(parent, view, idx) {
    setFocusable(focusable);
  }
  void SetText(const std::string& utf8) {
    text_ = Wrapped(utf8, TextWidth());
    Clamp();
    redraw();
  }
  void SetTop(int top) {
    top_ = top;
    Clamp();
    redraw();
  }
  // Scrolls so that the row holding character offset (in characters of the
  // text) is the first one shown.
  void ScrollTo(int offset) {
    const std::vector<size_t>& at = text_->at;
    if (!at.empty())
      offset = static_cast<int>(at[static_cast<size_t>(
          std::clamp(offset, 0, static_cast<int>(at.size()) - 1))]);
    int row = 0;
    const std::vector<size_t>& starts = text_->starts;
    for (int r = 0; r < static_cast<int>(starts.size()); ++r)
      if (static_cast<int>(starts[r]) <= offset) row = r;
    SetTop(row);
  }
  int Top() const { return top_; }
  void onKeyPress(finalcut::FKeyEvent* ev) override {
    int page = std::max(1, H() - 1);
    int old = top_;
    switch (ev->key()) {
      case FKey::Up: top_ -= 1; break;
      case FKey::Down: top_ += 1; break;
      case FKey::Page_up: top_ -= page; break;
      case FKey::Page_down: top_ += page; break;
      case FKey::Home: top_ = 0; break;
      case FKey::End: top_ = static_cast<int>(text_->rows.size()); break;
      default:
        view_->OnKey(ev);  // the rest goes to the input rules
        return;
    }
    ev->accept();
    Clamp();
    if (top_ != old) {
      redraw();
      view_->OnTopIndex(idx_, top_);
    }
  }
  void onMouseDown(finalcut::FMouseEvent* ev) override { TakeClick(ev, acceptFocus()); }
  void onWheel(finalcut::FWheelEvent* ev) override {
    int old = top_;
    top_ += ev->getWheel() == finalcut::MouseWheel::Up ? -1 : 1;
    Clamp();
    if (top_ != old) {
      redraw();
      view_->OnTopIndex(idx_, top_);
    }
  }

 protected:
  void draw() override {
    int w = W(), h = H();
    int tw = TextWidth();
    int fg = isEnabled() ? kFieldFg : kOffFg;
    const std::vector<std::u32string>& rows = text_->rows;
    for (int y = 1; y <= h; ++y) {
      Fill(1, y, std::max(1, w - 1), fg, kFieldBg);  // the margin too
      int r = top_ + y - 1;
      if (r < static_cast<int>(rows.size())) {
        print() << FPoint{1, y};
        setColor(Col(fg), Col(kFieldBg));
        for (int x = 0; x < static_cast<int>(rows[r].size()) && x < tw; ++x)
          print(static_cast<wchar_t>(txt::Printable(rows[r][x])));
      }
    }
    if (w < 2) return;
    // The focus shows in the scroll bar: white on blue.
    const bool focus = hasFocus();
    setColor(Col(focus ? kFocusFg : kWinFg), Col(focus ? kFocusBg : kWinBg));
    print() << FPoint{w, 1} << L'▲';
    if (h > 1) print() << FPoint{w, h} << L'▼';
    int track = h - 2;
    int maxTop = std::max(0, static_cast<int>(rows.size()) - h);
    int thumb = track > 0 ? (maxTop == 0 ? 0 : top_ * (track - 1) / maxTop) : 0;
    for (int i = 0; i < track; ++i) print() << FPoint{w, 2 + i} << static_cast<wchar_t>(i == thumb ? U'█' : CellForTerminal(U'░'));
  }

 private:
  // The text keeps one blank before the scroll bar in the last column.
  int TextWidth() const { return TextRowWidth(W()); }
  // A text as the terminal shows it, wrapped to a width.
  struct Wrap {
    std::string source;
    int width = 0;
    std::vector<size_t> at;  // txt::ShownRows::at: empty when each character is its own
    std::vector<std::u32string> rows;
    std::vector<size_t> starts;  // the character each row starts at
  };
  // The texts wrapped last are kept for the run: a window opened again with
  // the same long text (the help) is neither transliterated nor wrapped
  // again, whatever the status pane showed meanwhile.
  static std::shared_ptr<const Wrap> Wrapped(const std::string& utf8, int width) {
    static std::vector<std::shared_ptr<const Wrap>> recent;  // the newest last
    for (auto it = recent.begin(); it != recent.end(); ++it)
      if ((*it)->width == width && (*it)->source == utf8) {
        auto hit = *it;
        recent.erase(it);
        recent.push_back(hit);
        return hit;
      }
    auto w = std::make_shared<Wrap>();
    w->source = utf8;
    w->width = width;
    txt::ShownRows made = txt::ShowAndWrap(utf8, width, TerminalShows);
    w->at = std::move(made.at);
    w->rows = std::move(made.rows);
    w->starts = std::move(made.starts);
    if (recent.size() >= 4) recent.erase(recent.begin());
    recent.push_back(w);
    return w;
  }
  void Clamp() {
    int maxTop = std::max(0, static_cast<int>(text_->rows.size()) - H());
    top_ = std::clamp(top_, 0, maxTop);
  }
  std::shared_ptr<const Wrap> text_ = Empty();
  static std::shared_ptr<const Wrap> Empty() {
    static const std::shared_ptr<const Wrap> none = std::make_shared<const Wrap>();
    return none;
  }
  int top_ = 0;
};

class ListW final : public Bound<finalcut::FListBox> {
 public:
  ListW(FWidget* parent, FormView* view, int idx) : Bound(parent, view, idx) {
    // The mouse: a click or the wheel moves the cursor, a double click.
    addCallback("row-changed", [this] {
      if (!view_->mirroring) view_->OnChoose(idx_, static_cast<int>(currentItem()) - 1, true);
    });
    addCallback("clicked", [this] {
      if (view_->mirroring) return;
      view_->OnChoose(idx_, static_cast<int>(currentItem()) - 1, true);
      view_->OnDblClick(idx_);
    });
  }
  // The input rules choose the row (ListKeyTarget, the search); the key
  // is kept until the mirror shows their choice (FollowKey). A list
  // without search hands its letters to the hot keys: the toolkit's list
  // never sees them.
  void onKeyPress(finalcut::FKeyEvent* ev) override {
    const auto code = static_cast<std::uint32_t>(ev->key());
    const bool letter = code >= 32 && code < 0x110000 && code != 127;
    pending_ = letter && !search_ ? FKey::None : ev->key();
    view_->OnKey(ev);
    pending_ = FKey::None;
  }
  void SetSearch(bool search) { search_ = search; }
  // Before the list shows a choice or a search the input rules made of the
  // key being handled, the toolkit's list carries out the same key, so that
  // it scrolls (and marks the search) as it does itself; its callbacks are
  // not heard meanwhile (the view is mirroring).
  void FollowKey() {
    if (pending_ == FKey::None) return;
    finalcut::FKeyEvent key(finalcut::Event::KeyPress, pending_);
    pending_ = FKey::None;
    FListBox::onKeyPress(&key);
  }
  void onMouseDown(finalcut::FMouseEvent* ev) override {
    TakeClick(ev);
    FListBox::onMouseDown(ev);
    // A click on a row chooses it, also the cursor row of a list without
    // a choice, and ends the search.
    if (ev->getButton() != finalcut::MouseButton::Left || view_->mirroring) return;
    const int x = ev->getX(), y = ev->getY();
    if (getCount() > 0 && currentItem() >= 1 && x > 1 && x < static_cast<int>(getWidth()) && y > 1 &&
        y < static_cast<int>(getHeight()))
      view_->OnChoose(idx_, static_cast<int>(currentItem()) - 1, true);
  }
  // Without a choice (the listIndex of the record is -1) no row looks
  // chosen, with the focus or without: the toolkit's list always has a
  // current row, which is drawn here like the others.
  void SetNoChoice(bool none) { noChoice_ = none; }

 void redraw() override {
    NoChoiceColours guard(noChoice_);
    FListBox::redraw();
  }
  void onFocusIn(finalcut::FFocusEvent* ev) override {
    NoChoiceColours guard(noChoice_);
    FListBox::onFocusIn(ev);
  }
  void onFocusOut(finalcut::FFocusEvent* ev) override {
    NoChoiceColours guard(noChoice_);
    FListBox::onFocusOut(ev);
  }

 private:
  // While the list draws without a choice, its current row takes the
  // colours of the other rows.
  class NoChoiceColours {
   public:
    explicit NoChoiceColours(bool on) : on_(on) {
      if (!on_) return;
      auto& t = *FWidget::getColorTheme();
      saved_ = {t.current_element_fg, t.current_element_bg, t.current_element_focus_fg,
                t.current_element_focus_bg};
      t.current_element_fg = t.list_fg;
      t.current_element_bg = t.list_bg;
      t.current_element_focus_fg = t.list_fg;
      t.current_element_focus_bg = t.list_bg;
    }
    ~NoChoiceColours() {
      if (!on_) return;
      auto& t = *FWidget::getColorTheme();
      std::tie(t.current_element_fg, t.current_element_bg, t.current_element_focus_fg,
               t.current_element_focus_bg) = saved_;
    }

   private:
    bool on_;
    std::tuple<finalcut::FColor, finalcut::FColor, finalcut::FColor, finalcut::FColor> saved_{};
  };
  bool noChoice_ = false;
  bool search_ = true;
  FKey pending_ = FKey::None;
};

// A drop-down list, choose only: the field shows the chosen item; Up and
// Down (and the first letter of an item) choose in place (the input
// rules), F4 or Alt+Down opens the whole list in a small window (Enter
// takes, Escape leaves).
// Built here because the toolkit's combo box crashes when it is destroyed
// together with its window.
class DropW final : public Cell {
 public:
  DropW(FWidget* parent, FormView* view, int idx) : Cell(parent, view, idx) { setFocusable(true); }
  void SetItems(const std::vector<std::string>& items) {
    items_.clear();
    for (const auto& s : items) items_.push_back(ForTerminal(txt::Decode(s)).text);
    redraw();
  }
  void Select(int i) {
    current_ = i;
    redraw();
  }
  void onKeyPress(finalcut::FKeyEvent* ev) override {
    if (ev->key() == FKey::F4 || ev->key() == FKey::Meta_down) {
      ev->accept();
      OpenList();
      return;
    }
    view_->OnKey(ev);
  }
  void onMouseDown(finalcut::FMouseEvent* ev) override {
    if (TakeClick(ev) && ev->getX() >= W() - 1) OpenList();
  }

 protected:
  void draw() override {
    int w = W();
    bool on = isEnabled();
    bool focus = hasFocus() && on;
    int fg = on ? (focus ? kFocusFg : kFieldFg) : kOffFg;
    int bg = focus ? kFocusBg : kFieldBg;
    // The chosen item from the field's first cell, one blank before the
    // arrow: the field shows its width less 2 characters.
    Fill(1, 1, w - 1, fg, bg);
    if (current_ >= 0 && current_ < static_cast<int>(items_.size())) {
      print() << FPoint{1, 1};
      setColor(Col(fg), Col(bg));
      const auto& t = items_[current_];
      for (int i = 0; i < static_cast<int>(t.size()) && i < w - 2; ++i)
        print(static_cast<wchar_t>(txt::Printable(t[i])));
    }
    setColor(Col(on ? kWinFg : kOffFg), Col(3));
    print() << FPoint{w, 1} << L'▼';
  }

 private:
  void OpenList();
  std::vector<std::u32string> items_;
  int current_ = -1;
};

void DropW::OpenList() {
  if (items_.empty()) return;
  Form pick;
  pick.name = "Auswahl";
  const int rows = std::min(static_cast<int>(items_.size()), 10);
  // As wide as the longest item (a list shows its width less 4), up to the
  // screen's width: no item is cut where the screen has room for it.
  int longest = 0;
  for (const auto& t : items_) longest = std::max(longest, static_cast<int>(t.size()));
  pick.width = std::clamp(longest + 4 + 2, std::max(8, W() + 2), 80);
  pick.height = rows + 4;
  // The field in the program's screen (getTermPos: 1-based, in the terminal).
  const FPoint at = getTermPos() - FPoint{view_->ui.OriginColumn(), view_->ui.OriginRow()};
  pick.left = std::clamp(at.getX() - 2, 0, std::max(0, 80 - pick.width));
  // Below the field, or above it where the screen ends first; the form's
  // rows are those of the 25-row layout (PlaceWindow moves a window of a
  // compact screen one row up).
  const bool compact = view_->ui.Compact();
  int top = at.getY();
  if (top + pick.height > (compact ? kMinRows : kFullRows)) top = std::max(0, at.getY() - 1 - pick.height);
  pick.top = top + (compact ? 1 : 0);
  Control list;
  list.name = "Liste";
  list.kind = Kind::ListBox;
  list.height = rows + 2;
  list.width = pick.width - 2;
  list.tab = 0;
  for (const auto& s : items_) list.items.push_back(txt::Encode(s));
  list.listIndex = std::max(0, current_);
  pick.controls.push_back(list);
  pick.handler = [](Form& f, Control* c, Event ev, int& key) {
    if (ev == Event::DblClick && c) {
      f.result = c->listIndex + 1;
      f.Unload();
    } else if (ev == Event::KeyPress && key == kKeyEscape) {
      key = 0;
      f.Unload();
    }
  };
  view_->ui.RunPopup(pick);
  if (pick.result > 0) view_->OnChoose(idx_, pick.result - 1, false);
  view_->OnFocus(idx_);
}

}  // namespace

FString ToF(const std::string& utf8) { return ToF(txt::Decode(utf8)); }

FWidget* MakeWidget(FWidget* window, FormView* view, int i, const Control& c) {
  switch (c.kind) {
    case Kind::Frame: return new FrameW(window, view, i);
    case Kind::Label: return new LabelW(window, view, i);
    case Kind::Button: return new ButtonW(window, view, i);
    case Kind::CheckBox: return new ToggleW(window, view, i, false);
    case Kind::OptionButton: return new ToggleW(window, view, i, true);
    case Kind::TextBox:
      if (c.multiLine) return new ViewW(window, view, i, c.tab >= 0);
      return new EditW(window, view, i);
    case Kind::ListBox: return new ListW(window, view, i);
    case Kind::DropDown: return new DropW(window, view, i);
  }
  return new LabelW(window, view, i);
}

bool MirrorWidget(FWidget* w, Control& c, const Control& shown, bool fresh) {
  bool redraw = false;
  switch (c.kind) {
    case Kind::Frame:
    case Kind::Label:
    case Kind::Button:
      if (fresh || c.text != shown.text) {
        static_cast<Cell*>(w)->SetCaption(c.text);
        redraw = true;
      }
      if (c.kind == Kind::Label && (fresh || c.foreColor != shown.foreColor ||
                                    c.backColor != shown.backColor)) {
        static_cast<Cell*>(w)->SetColors(c.foreColor >= 0 ? c.foreColor : kWinFg,
                                         c.backColor >= 0 ? c.backColor : kWinBg);
        redraw = true;
      }
      break;
    case Kind::CheckBox:
    case Kind::OptionButton:
      if (fresh || c.text != shown.text) {
        static_cast<Cell*>(w)->SetCaption(c.text);
        redraw = true;
      }
      if (fresh || c.value != shown.value) static_cast<ToggleW*>(w)->SetValue(c.value);
      break;
    case Kind::TextBox:
      if (c.multiLine) {
        auto* v = static_cast<ViewW*>(w);
        if (fresh || c.text != shown.text || c.width != shown.width) v->SetText(c.text);
        if (fresh || c.topIndex != shown.topIndex) v->SetTop(c.topIndex);
        // A selection start set by the logic scrolls its line to the top
        // (the way to show a heading inside a long text).
        if (!fresh && c.selStart != shown.selStart) v->ScrollTo(c.selStart);
        c.topIndex = v->Top();
      } else if (fresh || c.text != shown.text || c.selStart != shown.selStart ||
                 c.selLength != shown.selLength || c.password != shown.password) {
        static_cast<EditW*>(w)->Show(c);
        redraw = true;
      }
      break;
    case Kind::ListBox: {
      auto* l = static_cast<ListW*>(w);
      l->SetSearch(c.letterSearch);
      if (!fresh && c.items == shown.items && (c.listIndex != shown.listIndex || c.search != shown.search))
        l->FollowKey();
      if (fresh || c.items != shown.items || c.width != shown.width) {
        l->clear();
        // Cut to the width: a longer row would give the list a horizontal
        // scroll bar, and Right would scroll hidden text into view.
        const size_t room = static_cast<size_t>(ListTextWidth(c));
        for (const auto& s : c.items) l->insert(ToF(ForTerminal(txt::Decode(s)).text.substr(0, room)));
        redraw = true;
      }
      if (fresh || c.items != shown.items || c.listIndex != shown.listIndex) {
        if (c.listIndex >= 0 && c.listIndex < c.ListCount())
          l->setCurrentItem(static_cast<std::size_t>(c.listIndex) + 1);
        else if (c.ListCount() > 0)
          l->setCurrentItem(1);
        l->SetNoChoice(c.listIndex < 0 || c.listIndex >= c.ListCount());
        redraw = true;
      }
      if (c.listIndex >= c.ListCount()) c.listIndex = c.ListCount() - 1;
      break;
    }
    case Kind::DropDown: {
      auto* d = static_cast<DropW*>(w);
      if (fresh || c.items != shown.items) {
        d->SetItems(c.items);
        redraw = true;
      }
      if (fresh || c.items != shown.items || c.listIndex != shown.listIndex) {
        d->Select(c.listIndex);
        redraw = true;
      }
      break;
    }
  }

  return redraw;
}

}  // namespace varno::ui::fc
