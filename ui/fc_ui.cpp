// The FINAL CUT view of the forms: one generic dialog class builds the
// widgets of any Form from its control table, mirrors the record onto them
// after every handler and forwards the user's input as form events.
//
// Own widgets (frame, label, button, check/option box, text boxes) are drawn
// here because the toolkit's own ones lack what the forms need (frame hot
// keys, "&" rules, asterisk passwords, select-all, word wrap); the list box
// and the drop-down list are the toolkit's.
#include "ui/fc_ui.h"

#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <final/final.h>
#include <optional>

#include "install/machine.h"
#include "ui/text.h"

// Start-up without the answerback wait. While the toolkit starts, it writes
// ENQ (05h) and waits 150 ms for a terminal's answerback; its option
// --no-terminal-detection does not stop this (the detection resets the flag
// behind the option). Inside tmux or screen no answer can come: the
// multiplexer is the terminal and ignores ENQ. There, and only for that
// first 150 ms wait on standard input before the event loop runs (the
// toolkit sets the terminal up when the first window is shown), the wait is
// made a poll. Every other select() is passed on as it is.
namespace {
// Set by the FcUi constructor when tmux or screen is found. It is cleared by the first matching
// select() or, if none came, by the first pass of the event loop.
bool g_shortenAnswerback = false;
}

// Being defined in the program with C linkage, this takes the place of the C library's select()
// for the toolkit's calls too. It must therefore behave like the real one for every caller but the
// one described above.
extern "C" int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                      struct timeval* timeout) {
  // All of these must match: only standard input watched (nfds is 1), reading only, and a timeout
  // of exactly 150000 microseconds. A wait that differs in one of them keeps its full time.
  if (timeout && g_shortenAnswerback && nfds == STDIN_FILENO + 1 && readfds && !writefds &&
      !exceptfds && timeout->tv_sec == 0 && timeout->tv_usec == 150000) {
    g_shortenAnswerback = false;  // the first one only: the answerback
    timeout->tv_usec = 0;
  }
#ifdef SYS_select
  // The kernel is called directly because select() here would be this very function, which would
  // then call itself without end. syscall() reports errors like select(), with -1 and errno.
  return static_cast<int>(syscall(SYS_select, nfds, readfds, writefds, exceptfds, timeout));
#else
  // Some architectures have no select system call; there pselect does the work, with the
  // microseconds turned into nanoseconds (150000 become 150000000). A null timeout stays null and
  // waits without limit.
  timespec ts{};
  if (timeout) {
    ts.tv_sec = timeout->tv_sec;
    ts.tv_nsec = timeout->tv_usec * 1000;
  }
  return pselect(nfds, readfds, writefds, exceptfds, timeout ? &ts : nullptr, nullptr);
#endif
}

namespace varno::ui {
namespace {

using finalcut::FColor;
using finalcut::FKey;
using finalcut::FPoint;
using finalcut::FSize;
using finalcut::FString;
using finalcut::FWidget;

// ---------------------------------------------------------------------------
// Colours: DOS attribute nibbles, which FColor 0..15 follow one to one.
constexpr int kWinFg = 0, kWinBg = 7;        // window face
constexpr int kHotFg = 4;                    // hot-key letter
constexpr int kFocusFg = 15, kFocusBg = 1;   // focused caption, selection
constexpr int kFocusHotFg = 14;
constexpr int kOffFg = 8;                    // disabled
constexpr int kFieldFg = 0, kFieldBg = 15;   // text boxes and lists
constexpr int kTitleFg = 15, kTitleBg = 1;   // active title bar

FColor Col(int n) { return static_cast<FColor>(n); }

// This theme covers the toolkit's own widgets only, such as the list box and the window's title
// bar. The Cell classes below pass their colours to setColor themselves, so a change of look
// usually concerns both places.
class VarnoTheme final : public finalcut::FWidgetColors {
 public:
  // Has to be called here, since the base constructor runs before this class exists and cannot
  // reach the override.
  VarnoTheme() { VarnoTheme::setColorTheme(); }
  FString getClassName() const override { return "VarnoTheme"; }
  void setColorTheme() override {
    term_fg = Col(kWinFg);
    term_bg = Col(0);
    list_fg = Col(kFieldFg);
    list_bg = Col(kFieldBg);
    selected_list_fg = Col(4);
    selected_list_bg = Col(kFieldBg);
    current_element_focus_fg = Col(kFocusFg);
    current_element_focus_bg = Col(kFocusBg);
    current_element_fg = Col(0);
    current_element_bg = Col(3);
    current_inc_search_element_fg = Col(14);
    selected_current_element_focus_fg = Col(14);
    selected_current_element_focus_bg = Col(kFocusBg);
    selected_current_element_fg = Col(4);
    selected_current_element_bg = Col(3);
    label_fg = Col(kWinFg);
    label_bg = Col(kWinBg);
    label_inactive_fg = Col(kOffFg);
    label_inactive_bg = Col(kWinBg);
    label_hotkey_fg = Col(kHotFg);
    label_hotkey_bg = Col(kWinBg);
    label_emphasis_fg = Col(1);
    label_ellipsis_fg = Col(kOffFg);
    inputfield_active_focus_fg = Col(kFocusFg);
    inputfield_active_focus_bg = Col(kFocusBg);
    inputfield_active_fg = Col(kFieldFg);
    inputfield_active_bg = Col(kFieldBg);
    inputfield_inactive_fg = Col(kOffFg);
    inputfield_inactive_bg = Col(kFieldBg);
    dialog_fg = Col(kWinFg);
    dialog_resize_fg = Col(1);
    dialog_emphasis_fg = Col(1);
    dialog_bg = Col(kWinBg);
    error_box_fg = Col(15);
    error_box_emphasis_fg = Col(14);
    error_box_bg = Col(4);
    tooltip_fg = Col(0);
    tooltip_bg = Col(14);
    shadow_fg = Col(0);
    shadow_bg = Col(8);
    toggle_button_active_focus_fg = Col(kFocusFg);
    toggle_button_active_focus_bg = Col(kFocusBg);
    toggle_button_active_fg = Col(kWinFg);
    toggle_button_active_bg = Col(kWinBg);
    toggle_button_inactive_fg = Col(kOffFg);
    toggle_button_inactive_bg = Col(kWinBg);
    button_active_focus_fg = Col(kFocusFg);
    button_active_focus_bg = Col(kFocusBg);
    button_active_fg = Col(kWinFg);
    button_active_bg = Col(3);
    button_inactive_fg = Col(kOffFg);
    button_inactive_bg = Col(kWinBg);
    button_hotkey_fg = Col(kHotFg);
    titlebar_active_fg = Col(kTitleFg);
    titlebar_active_bg = Col(kTitleBg);
    titlebar_inactive_fg = Col(7);
    titlebar_inactive_bg = Col(8);
    titlebar_button_fg = Col(0);
    titlebar_button_bg = Col(7);
    titlebar_button_focus_fg = Col(15);
    titlebar_button_focus_bg = Col(0);
    menu_active_focus_fg = Col(15);
    menu_active_focus_bg = Col(1);
    menu_active_fg = Col(0);
    menu_active_bg = Col(7);
    menu_inactive_fg = Col(8);
    menu_inactive_bg = Col(7);
    menu_hotkey_fg = Col(4);
    menu_hotkey_bg = Col(7);
    statusbar_fg = Col(0);
    statusbar_bg = Col(7);
    statusbar_hotkey_fg = Col(4);
    statusbar_hotkey_bg = Col(7);
    statusbar_separator_fg = Col(0);
    statusbar_active_fg = Col(15);
    statusbar_active_bg = Col(1);
    statusbar_active_hotkey_fg = Col(14);
    statusbar_active_hotkey_bg = Col(1);
    scrollbar_fg = Col(1);
    scrollbar_bg = Col(7);
    scrollbar_button_fg = Col(0);
    scrollbar_button_bg = Col(7);
    scrollbar_button_inactive_fg = Col(8);
    scrollbar_button_inactive_bg = Col(7);
    progressbar_fg = Col(1);
    progressbar_bg = Col(7);
  }
};

// Goes character by character through Printable, so the toolkit is handed only what that function
// lets through. wchar_t has 32 bits on Linux, so no code point is cut off.
FString ToF(const std::u32string& s) {
  std::wstring w;
  w.reserve(s.size());
  for (char32_t c : s) w.push_back(static_cast<wchar_t>(txt::Printable(c)));
  return FString(w);
}
FString ToF(const std::string& utf8) { return ToF(txt::Decode(utf8)); }

// The key code a KeyPress handler sees, or -1 for keys that are not handed
// to it: Tab and Shift+Tab move the focus first (a handler that swallows
// every key must not trap the focus), Alt+letter is a hot key, and function
// and editing keys (Home, End, Del, PgUp ...) belong to the control.
int MapKey(FKey key) {
  // These keys are translated by name because the toolkit's code for a key need not be the code
  // the forms know. Two toolkit keys may share one form code, as Return and Enter do.
  switch (key) {
    case FKey::Return:
    case FKey::Enter:
      return kKeyEnter;
    case FKey::Escape:
    case FKey::Escape_mintty:
      return kKeyEscape;
    case FKey::Backspace:
    case FKey::Erase:
      return kKeyBackspace;
    case FKey::Up:
      return kKeyUp;
    case FKey::Down:
      return kKeyDown;
    case FKey::Left:
      return kKeyLeft;
    case FKey::Right:
      return kKeyRight;
    default:
      break;
  }
  // What remains is passed on if it is a character: "a" gives 97, while Tab (9) and 127 give -1.
  // Codes from 0x110000 on lie beyond Unicode and so can only be special keys of the toolkit.
  auto v = static_cast<std::uint32_t>(key);
  if (v >= 32 && v < 0x110000 && v != 127) return static_cast<int>(v);
  return -1;
}

class FormView;
class FcUi;

// ---------------------------------------------------------------------------
// Common base of our own controls.
class Cell : public FWidget {
 public:
  // The terminal's cursor is hidden for all of these controls; EditW alone turns it on again for
  // itself.
  Cell(FWidget* parent, FormView* view, int idx) : FWidget(parent), view_(view), idx_(idx) {
    unsetVisibleCursor();
  }
  // Parses the caption and registers its hot key anew. For "&Ja" the keys are j, J and Alt+j. It
  // does not redraw; MirrorControl does that after the call.
  virtual void SetCaption(const std::string& utf8) {
    cap_ = txt::ParseCaption(utf8);
    // Without this, the keys of the former caption would go on working beside the new ones, and a
    // repeated call would register the same keys again.
    delAccelerator();
    if (cap_.hotPos >= 0 && hotKeyActive_) {
      char32_t lo = cap_.hotKey;
      char32_t up = txt::UpperKey(lo);
      addAccelerator(static_cast<FKey>(lo));
      if (up != lo) addAccelerator(static_cast<FKey>(up));
      // The Alt form exists for ASCII letters only, so a hot key such as "ä" works as the plain
      // letter alone.
      if (lo < 0x80) addAccelerator(static_cast<FKey>(static_cast<std::uint32_t>(FKey::Meta_offset) + lo));
    }
  }
  int Index() const { return idx_; }
  // Only LabelW reads these two colours when it draws. No redraw happens here, so the call has to
  // come before the one that ends MirrorControl.
  void SetColors(int fg, int bg) {
    fg_ = fg;
    bg_ = bg;
  }

 protected:
  // Prints the caption at (x, y), at most width cells, hot key marked.
  void PrintCaption(int x, int y, int width, int fg, int bg, int hotFg) {
    // The position is set once and each print moves it on by itself. The colour is chosen per
    // character because the hot key differs from its neighbours, and a disabled control shows no
    // hot key at all.
    print() << FPoint{x, y};
    for (int i = 0; i < static_cast<int>(cap_.text.size()) && i < width; ++i) {
      bool hot = i == cap_.hotPos && isEnabled();
      setColor(Col(hot ? hotFg : fg), Col(bg));
      print(static_cast<wchar_t>(txt::Printable(cap_.text[i])));
    }
  }
  void Fill(int x, int y, int n, int fg, int bg, wchar_t c = L' ') {
    // Callers compute n from widths that may be tiny. A negative n turned into std::size_t would
    // ask for an enormous string.
    if (n <= 0) return;
    setColor(Col(fg), Col(bg));
    print() << FPoint{x, y} << FString(static_cast<std::size_t>(n), c);
  }
  int W() const { return static_cast<int>(getWidth()); }
  int H() const { return static_cast<int>(getHeight()); }

  // Not owned. The view deletes its window and with it the widgets, so the pointer holds for as
  // long as the widget lives.
  FormView* view_;
  int idx_;
  txt::Caption cap_;
  // Turned off by the controls that show contents instead of a caption: EditW, ViewW and DropW.
  bool hotKeyActive_ = true;
  int fg_ = kWinFg, bg_ = kWinBg;
};

// The FormView interface the widgets call back into.
class FormView {
 public:
  FormView(FcUi& ui, Form& form, bool isMain);
  ~FormView();
  FormView(const FormView&) = delete;
  FormView& operator=(const FormView&) = delete;

  // A reference to the caller's record, not a copy: the form has to outlive its view, and its
  // handlers change it directly.
  Form& form;
  FcUi& ui;
  bool isMain;
  // True while Mirror writes to the widgets. ListW checks it so that a row set by the program is
  // not reported as a choice of the user.
  bool mirroring = false;
  // True while the window's exec() runs. AfterHandler then has to end that loop instead of closing
  // the view.
  bool inModalLoop = false;
  bool modalView = false;  // opened by ShowModal: closed by it alone
  // Makes sure the modal loop is told to end once only, even if further handlers run before exec()
  // returns.
  bool endRequested = false;
  // Counts the handler calls of this view that have not returned; they nest when a handler opens a
  // window with a loop of its own. While it is above zero the view must not be destroyed, since
  // code of its widgets is still on the stack.
  int busy = 0;

  class Dialog;
  // Owned by the view and deleted in its destructor, together with the controls, which are the
  // window's children. Null until Build has run.
  Dialog* dlg = nullptr;

  // The calls have an order: Build creates the widgets, Mirror fills them, the Load handler may
  // change the record, and only then does ShowWindow put the window on screen. SyncFocus comes
  // last, as it runs the form's Focus handlers.
  void Build();
  void Mirror();
  void SyncFocus();
  void ShowWindow();
  void Flush();
  void FocusFirst();
  FWidget* WidgetOf(int idx) { return idx >= 0 && idx < static_cast<int>(items.size()) ? items[idx].w : nullptr; }

  // Called by the widgets.
  int OnKey(int idx, int code);
  void OnClick(int idx);
  void OnDblClick(int idx);
  void OnText(int idx, const std::string& text, int caret);
  void OnToggle(int idx);
  void OnListRow(int idx, int listIndex);
  void OnTopIndex(int idx, int top);
  void FocusFrameTarget(int idx);
  void FocusLabelTarget(int idx);
  void FocusControl(int idx);
  int IndexOf(const Control* c) const;

  // From the control's index to its foreground and background. It has to be filled before the
  // first Mirror, which is where the colours reach the label.
  std::map<int, std::pair<int, int>> labelColors;  // message-box icon

 private:
  // What a widget was last given. MirrorControl compares the record with it and touches the widget
  // only where the two differ.
  struct Item {
    FWidget* w = nullptr;
    Control shown;
    // The state that counts with the enclosing frames taken in, kept apart from the record: a
    // control can become unusable though nothing in its own record changed.
    bool effEnabled = true, effVisible = true;
    // True until the first mirroring, which sets everything whether or not it looks changed.
    bool fresh = true;
  };
  // Has the same index as form.controls; the index given to each widget at creation relies on it.
  std::vector<Item> items;
  // The control whose Focus handler ran last, or -1. It may lag behind the toolkit's focus until
  // SyncFocus brings the two together.
  int focused = -1;
  // A Focus handler can lead back into SyncFocus through other events; the flag makes the inner
  // call return at once.
  bool syncing = false;
  std::string shownCaption;
  int shownTop = -1, shownLeft = -1, shownW = -1, shownH = -1;

  FPoint Origin(const Control& c) const;
  bool EffEnabled(const Control& c) const;
  bool EffVisible(const Control& c) const;
  bool CanFocus(int idx) const;
  void MirrorControl(int idx);
};

// ---------------------------------------------------------------------------
class FcUi final : public Ui {
 public:
  FcUi(int argc, char* argv[]);
  ~FcUi() override;

  int ShowMessage(const std::string& text, int style, const std::string& title) override;
  void ShowModal(Form& form) override;
  void ShowModeless(Form& form) override;
  void CloseModeless(Form& form) override;
  void Update(Form& form) override;
  void RunMain(Form& form) override;

  // Runs one handler call with everything the binding owes it: exceptions
  // caught and kept for the caller of the event loop, the forms mirrored
  // afterwards.
  void Fire(FormView& view, Control* control, Event ev, int& key) {
    // The handler may change key, and the caller acts on the result. After an exception it becomes
    // 0, so the key that led to the end does nothing more.
    Run(view, [&] { view.form.Fire(control, ev, key); });
    if (Pending()) key = 0;
  }
  // Runs one user operation (ui/forms.h) or handler call the same way.
  template <typename Op>
  void Run(FormView& view, Op&& op) {
    // Once the program is about to end, no further handler may start; the events still in the
    // queue come to nothing here.
    if (Pending()) return;
    ++view.busy;
    try {
      op();
    } catch (const ProgramEnd& e) {
      // The exception is kept and the loop told to stop, instead of letting it fly through the
      // toolkit's event code. RethrowPending throws it again once exec() has returned.
      end_ = e;
      Quit();
    } catch (...) {
      error_ = std::current_exception();
      Quit();
    }
    // Lowered before AfterHandler, which closes an unloaded modeless window only when none of its
    // handlers is running any more.
    --view.busy;
    if (!Pending()) AfterHandler();
  }
  bool Pending() const { return end_.has_value() || error_ != nullptr; }
  // The application object takes one child only (the main window); every
  // other window is a child of the main window, or of the window beneath.
  FWidget* ParentWindow();
  void OnLoopPass();
  void AfterHandler();
  // A modal window the binding opens for itself inside an event: anything
  // the logic threw meanwhile stays pending for the loop's caller.
  void RunPopup(Form& form) {
    // A drop-down list opens its window in the middle of a toolkit event, where no exception may
    // pass. ShowModal clears the pending state as it throws, so what it threw is caught here and
    // put back below for the outer loop.
    auto end = end_;
    auto error = error_;
    try {
      ShowModal(form);
    } catch (const ProgramEnd& e) {
      end = e;
    } catch (...) {
      error = std::current_exception();
    }
    end_ = end;
    error_ = error;
    // The popup's own loop has ended by now, but the loop beneath still runs and must be told to
    // stop as well.
    if (Pending()) Quit();
  }

 private:
  class App;
  // Holds the text that argv_ points into. The arguments are declared before app_ and are
  // therefore destroyed after it.
  std::vector<std::string> argStore_;
  std::vector<char*> argv_;
  int argc_ = 0;
  std::unique_ptr<App> app_;
  // In the order of opening, so the last entry is the window on top. The list owns the views.
  std::vector<std::unique_ptr<FormView>> views_;
  // Windows already hidden and out of use, waiting for OnLoopPass to destroy them at a moment when
  // none of their handlers runs.
  std::vector<std::unique_ptr<FormView>> closed_;
  // At most what ended the program's run: a ProgramEnd here or another exception in error_. While
  // either is set, Pending() is true and handlers are skipped.
  std::optional<ProgramEnd> end_;
  std::exception_ptr error_;

  FormView* ViewOf(const Form& form);
  std::unique_ptr<FormView> Detach(FormView* v);
  // Destroys a view; first the views whose windows are children of its
  // window (the toolkit would delete those windows with it).
  void Dispose(std::unique_ptr<FormView> v);
  void Quit();
  void RethrowPending();
  void ActivateTop();
  void CloseView(FormView* v, bool fireUnload);
};

// Exists to get a call on each pass of the toolkit's event loop, including the loops of modal
// windows.
class FcUi::App final : public finalcut::FApplication {
 public:
  App(const int& argc, char* argv[], FcUi* ui) : FApplication(argc, argv), ui_(ui) {}
  // Called before the application object is destroyed, so that a late pass cannot reach an FcUi
  // that is being torn down.
  void Detach() { ui_ = nullptr; }

 protected:
  void processExternalUserEvent() override {
    if (ui_) ui_->OnLoopPass();
  }

 private:
  FcUi* ui_;
};

// ---------------------------------------------------------------------------
// The window of a form: a title bar as its top row, then a one-cell border;
// the form's controls sit inside that border (the toolkit would add a second
// top row, which costs the main window its 23rd row).
class FormView::Dialog final : public finalcut::FDialog {
 public:
  Dialog(FWidget* parent, FormView* view) : FDialog(parent), view_(view) {
    unsetTitlebarButtonVisibility();
    setTopPadding(1);
    setLeftPadding(1);
    setBottomPadding(1);
    setRightPadding(1);
    finalcut::setWidgetShadow(this, false);
  }
  void Flush() { forceTerminalUpdate(); }
  // Makes the exec() of a modal window return. The result code carries no meaning, since the
  // answer stands in the form's own result.
  void EndModal() { done(ResultCode::Accept); }

 protected:
  void onKeyPress(finalcut::FKeyEvent* ev) override {
    // Escape belongs to the form's handler; the toolkit would close the
    // window behind the logic's back.
    if (finalcut::isEscapeKey(ev->key())) {
      ev->accept();
      return;
    }
    FDialog::onKeyPress(ev);
  }
  // The toolkit may not close a window by itself. Only the form's unloaded flag or a call of the
  // program does, so that the Unload handler is run and the view is removed along with the window.
  void onClose(finalcut::FCloseEvent* ev) override { ev->ignore(); }

 private:
  // Draws the sides and the bottom only, from row 2 on, because row 1 belongs to the title bar.
  void drawBorder() override {
    setColor(Col(kWinFg), Col(kWinBg));
    int w = static_cast<int>(getWidth()), h = static_cast<int>(getHeight());
    for (int y = 2; y < h; ++y) print() << FPoint{1, y} << L'│' << FPoint{w, y} << L'│';
    print() << FPoint{1, h} << L'└' << FString(static_cast<std::size_t>(std::max(0, w - 2)), L'─')
            << L'┘';
  }
  FormView* view_;
};

// ---------------------------------------------------------------------------
class FrameW final : public Cell {
 public:
  using Cell::Cell;
  // A frame cannot take the focus itself, so its hot key leads to the first tab stop inside it. An
  // unaccepted event, from a hidden or disabled frame, is left to others.
  void onAccel(finalcut::FAccelEvent* ev) override {
    if (!isEnabled() || !isShown()) return;
    ev->accept();
    view_->FocusFrameTarget(idx_);
  }

 protected:
  void draw() override {
    int w = W(), h = H();
    int fg = isEnabled() ? kWinFg : kOffFg;
    setColor(Col(fg), Col(kWinBg));
    print() << FPoint{1, 1} << L'┌' << FString(static_cast<std::size_t>(std::max(0, w - 2)), L'─') << L'┐';
    for (int y = 2; y < h; ++y) print() << FPoint{1, y} << L'│' << FPoint{w, y} << L'│';
    if (h > 1)
      print() << FPoint{1, h} << L'└' << FString(static_cast<std::size_t>(std::max(0, w - 2)), L'─')
              << L'┘';
    // The caption interrupts the top line with a blank on each side. In a frame 20 wide, five
    // letters take columns 3 to 7 and the blanks columns 2 and 8; at most 14 letters fit. From a
    // width of 7 on there is room for at least one letter.
    if (!cap_.text.empty() && w > 6) {
      int room = w - 4;
      Fill(2, 1, 1, fg, kWinBg);
      PrintCaption(3, 1, room - 2, fg, kWinBg, kHotFg);
      int n = std::min(static_cast<int>(cap_.text.size()), room - 2);
      Fill(3 + n, 1, 1, fg, kWinBg);
    }
  }
};

class LabelW final : public Cell {
 public:
  using Cell::Cell;
  // The label passes its hot key on to the control that follows it in the tab order, usually the
  // field it describes.
  void onAccel(finalcut::FAccelEvent* ev) override {
    if (!isEnabled() || !isShown()) return;
    ev->accept();
    view_->FocusLabelTarget(idx_);
  }

 protected:
  void draw() override {
    int fg = isEnabled() ? fg_ : kOffFg;
    // Wrapped at each drawing, so a new width or caption needs nothing but a redraw.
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
        // pos runs through the whole caption across all rows and steps over what the wrap left
        // out. If "ab ab" becomes two rows without the blank, the second row finds its letters at
        // 3 and 4, so only the true hot key is marked and not an equal letter elsewhere.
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
  // The form's handler has the first say. A result of 0 means it used the key up; otherwise
  // Return, Enter and Space press the button, and other keys stay unaccepted for the toolkit to
  // handle.
  void onKeyPress(finalcut::FKeyEvent* ev) override {
    int code = MapKey(ev->key());
    if (code >= 0 && view_->OnKey(idx_, code) == 0) {
      ev->accept();
      return;
    }
    if (ev->key() == FKey::Return || ev->key() == FKey::Enter || ev->key() == FKey::Space) {
      ev->accept();
      view_->OnClick(idx_);
    }
  }
  void onAccel(finalcut::FAccelEvent* ev) override {
    if (!isEnabled() || !isShown()) return;
    ev->accept();
    // The focus moves first. OnClick then runs the Focus handler before the Click handler, the
    // same order as with a mouse click.
    view_->FocusControl(idx_);
    view_->OnClick(idx_);
  }
  // Pressing only moves the focus. The click counts on release, and only if the pointer is still
  // over the button, so it can be taken back by moving away.
  void onMouseDown(finalcut::FMouseEvent* ev) override {
    if (ev->getButton() != finalcut::MouseButton::Left) return;
    view_->FocusControl(idx_);
  }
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
    // The middle row, or the upper one of two: a height of 3 gives 2, while heights of 1 and 2
    // give 1.
    int row = (h + 1) / 2;
    for (int y = 1; y <= h; ++y) Fill(1, y, w, fg, kWinBg);
    int inner0 = 1, innerW = w;
    if (h >= 3) {
      setColor(Col(fg), Col(kWinBg));
      print() << FPoint{1, 1} << L'┌' << FString(static_cast<std::size_t>(std::max(0, w - 2)), L'─') << L'┐';
      for (int y = 2; y < h; ++y) print() << FPoint{1, y} << L'│' << FPoint{w, y} << L'│';
      print() << FPoint{1, h} << L'└' << FString(static_cast<std::size_t>(std::max(0, w - 2)), L'─') << L'┘';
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
    // Centred between the brackets or borders. With a width of 14 there are 12 cells inside, so a
    // caption of two letters starts at column 2 + 5 = 7.
    PrintCaption(inner0 + (innerW - n) / 2, row, n, cfg, cbg, focus ? kFocusHotFg : kHotFg);
  }
};

class ToggleW final : public Cell {
 public:
  ToggleW(FWidget* parent, FormView* view, int idx, bool option)
      : Cell(parent, view, idx), option_(option) {
    setFocusable(true);
  }
  // Changes the mark on screen only. When the user toggles, the value is changed in the record by
  // the form's click operation, and Mirror brings it back here.
  void SetValue(int v) {
    value_ = v;
    redraw();
  }
  void onKeyPress(finalcut::FKeyEvent* ev) override {
    int code = MapKey(ev->key());
    if (code >= 0 && view_->OnKey(idx_, code) == 0) {
      ev->accept();
      return;
    }
    // Enter is not taken, unlike on a button, and stays free for whatever else handles it.
    if (ev->key() == FKey::Space) {
      ev->accept();
      view_->OnToggle(idx_);
    }
  }
  void onAccel(finalcut::FAccelEvent* ev) override {
    if (!isEnabled() || !isShown()) return;
    ev->accept();
    view_->FocusControl(idx_);
    view_->OnToggle(idx_);
  }
  // Unlike a button, the box reacts to the press already; there is no handler for the release.
  void onMouseDown(finalcut::FMouseEvent* ev) override {
    if (ev->getButton() != finalcut::MouseButton::Left) return;
    view_->FocusControl(idx_);
    view_->OnToggle(idx_);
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
    // The mark and the blank after it take four cells, so the caption begins in column 5. In a box
    // of width 4 or less only the mark is drawn.
    int n = std::min(static_cast<int>(cap_.text.size()), W() - 4);
    if (n > 0) PrintCaption(5, 1, n, cfg, cbg, focus ? kFocusHotFg : kHotFg);
  }

 private:
  bool option_;
  int value_ = 0;
};

// A single-line text box; with a height of 3 or more it has a border.
class EditW final : public Cell {
 public:
  EditW(FWidget* parent, FormView* view, int idx) : Cell(parent, view, idx) {
    setFocusable(true);
    // The letters typed here are input, and "&" in the contents is an ordinary character.
    hotKeyActive_ = false;
    setVisibleCursor(true);
  }
  // Takes effect without a redraw: MirrorControl asks for one when the password setting changes. A
  // maxLength of 0 means no limit, and it applies to typing, not to SetText.
  void SetProps(bool password, bool readOnly, int maxLength) {
    password_ = password;
    readOnly_ = readOnly;
    maxLength_ = maxLength;
  }
  // Puts the cursor at the end and drops the selection. That is why it must not be called for text
  // the user has just typed; OnText sees to that.
  void SetText(const std::string& utf8) {
    text_ = txt::Decode(utf8);
    cursor_ = static_cast<int>(text_.size());
    selAll_ = false;
    redraw();
  }
  // The selection is the whole text or nothing, and an empty text counts as not selected.
  void SelectAll() {
    selAll_ = !text_.empty();
    cursor_ = static_cast<int>(text_.size());
    redraw();
  }
  void onKeyPress(finalcut::FKeyEvent* ev) override {
    FKey key = ev->key();
    int code = MapKey(key);
    if (code >= 0) {
      // The handler may return another character than the one typed: given 97 for "a" it can
      // answer 65, and "A" is inserted. The editing keys below still go by the key itself, so a
      // replaced code does not change what Backspace or Left does.
      code = view_->OnKey(idx_, code);
      if (code == 0) {
        ev->accept();
        return;
      }
    }
    bool changed = false;
    // Taken after the handler, which may have replaced the text through Mirror.
    int n = static_cast<int>(text_.size());
    switch (key) {
      case FKey::Left:
        selAll_ = false;
        if (cursor_ > 0) --cursor_;
        break;
      case FKey::Right:
        selAll_ = false;
        if (cursor_ < n) ++cursor_;
        break;
      case FKey::Home:
        selAll_ = false;
        cursor_ = 0;
        break;
      case FKey::End:
        selAll_ = false;
        cursor_ = n;
        break;
      case FKey::Backspace:
      case FKey::Erase:
        if (readOnly_) break;
        // With everything selected, one keystroke empties the field, and the cursor has to go back
        // to 0 with it.
        if (selAll_) {
          text_.clear();
          cursor_ = 0;
          changed = true;
        } else if (cursor_ > 0) {
          text_.erase(static_cast<size_t>(cursor_ - 1), 1);
          --cursor_;
          changed = true;
        }
        selAll_ = false;
        break;
      case FKey::Del_char:
        if (readOnly_) break;
        if (selAll_) {
          text_.clear();
          cursor_ = 0;
          changed = true;
        } else if (cursor_ < n) {
          text_.erase(static_cast<size_t>(cursor_), 1);
          changed = true;
        }
        selAll_ = false;
        break;
      default:
        // The arrow codes are not characters and must not be inserted. Up and Down do nothing in a
        // single line, so they fall through to the return below and remain unaccepted.
        if (code >= 32 && code != kKeyUp && code != kKeyDown && code != kKeyLeft && code != kKeyRight) {
          if (readOnly_) break;
          // A character typed over a selection replaces it. This comes before the length check: in
          // a full field of 5 characters with all selected, the text is emptied first and the new
          // character fits.
          if (selAll_) {
            text_.clear();
            cursor_ = 0;
            selAll_ = false;
            changed = true;
          }
          // A full field swallows the character: the key is accepted below, but the text stays and
          // no change is reported.
          if (maxLength_ > 0 && static_cast<int>(text_.size()) >= maxLength_) break;
          text_.insert(static_cast<size_t>(cursor_), 1, static_cast<char32_t>(code));
          ++cursor_;
          changed = true;
          break;
        }
        return;  // not ours: Enter, Escape, Tab, hot keys go on
    }
    ev->accept();
    redraw();
    // Comes last because the handler may set another text, which Mirror then puts into this
    // widget. A moved cursor alone is not reported.
    if (changed) view_->OnText(idx_, txt::Encode(text_), cursor_);
  }
  void onMouseDown(finalcut::FMouseEvent* ev) override {
    if (ev->getButton() == finalcut::MouseButton::Left) view_->FocusControl(idx_);
  }

 protected:
  void draw() override {
    int w = W(), h = H();
    bool on = isEnabled();
    int row = 1, x0 = 1, vw = w;
    // With a border, a height of 3 leaves row 2 for the text and the width shrinks by two. Taller
    // boxes show the single line in the middle.
    if (h >= 3) {
      setColor(Col(on ? kWinFg : kOffFg), Col(kWinBg));
      print() << FPoint{1, 1} << L'┌' << FString(static_cast<std::size_t>(std::max(0, w - 2)), L'─') << L'┐';
      for (int y = 2; y < h; ++y) print() << FPoint{1, y} << L'│' << FPoint{w, y} << L'│';
      print() << FPoint{1, h} << L'└' << FString(static_cast<std::size_t>(std::max(0, w - 2)), L'─') << L'┘';
      row = (h + 1) / 2;
      x0 = 2;
      vw = w - 2;
      for (int y = 2; y < h; ++y) Fill(2, y, vw, kFieldFg, kFieldBg);
    }
    if (vw < 1) return;
    // Scrolls sideways just far enough to keep the cursor visible. With 10 cells and the cursor at
    // 12, offset_ becomes 3 and the cursor stands in the last cell. The cell after the last
    // character counts too, since the cursor may stand there.
    if (cursor_ < offset_) offset_ = cursor_;
    if (cursor_ - offset_ >= vw) offset_ = cursor_ - vw + 1;
    int fg = on ? kFieldFg : kOffFg;
    Fill(x0, row, vw, fg, kFieldBg);
    print() << FPoint{x0, row};
    for (int i = offset_; i < static_cast<int>(text_.size()) && i - offset_ < vw; ++i) {
      // The selection is remembered without the focus but shown only with it.
      if (selAll_ && hasFocus())
        setColor(Col(kFocusFg), Col(kFocusBg));
      else
        setColor(Col(fg), Col(kFieldBg));
      // A password is replaced by asterisks here only; text_ and the record hold the real
      // characters.
      print(static_cast<wchar_t>(password_ ? U'*' : txt::Printable(text_[i])));
    }
    setCursorPos({x0 + cursor_ - offset_, row});
  }

 private:
  std::u32string text_;
  int cursor_ = 0, offset_ = 0, maxLength_ = 0;
  bool selAll_ = false, password_ = false, readOnly_ = false;
};

// A multi-line text box: word-wrapped, with a vertical scroll bar in its
// last column. The scroll keys move the view and are not handed to the
// KeyPress handler (they change nothing); every other key is.
class ViewW final : public Cell {
 public:
  ViewW(FWidget* parent, FormView* view, int idx, bool focusable) : Cell(parent, view, idx) {
    setFocusable(focusable);
    hotKeyActive_ = false;
  }
  void SetText(const std::string& utf8) {
    text_ = txt::Decode(utf8);
    Rewrap();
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
    // Takes the last row that starts at or before offset. With rows starting at 0, 12 and 25,
    // offset 14 gives row 1. An offset beyond the text gives the last row, and SetTop limits it to
    // what can be scrolled.
    int row = 0;
    for (int r = 0; r < static_cast<int>(starts_.size()); ++r)
      if (static_cast<int>(starts_[r]) <= offset) row = r;
    SetTop(row);
  }
  int Top() const { return top_; }
  void onKeyPress(finalcut::FKeyEvent* ev) override {
    // One row less than the height, so that the last row read is still visible after paging; at
    // least 1, so that a box of one row moves too.
    int page = std::max(1, H() - 1);
    int old = top_;
    switch (ev->key()) {
      case FKey::Up: top_ -= 1; break;
      case FKey::Down: top_ += 1; break;
      case FKey::Page_up: top_ -= page; break;
      case FKey::Page_down: top_ += page; break;
      case FKey::Home: top_ = 0; break;
      // Deliberately too far: Clamp below brings it back to the last position that fills the box.
      case FKey::End: top_ = static_cast<int>(rows_.size()); break;
      default: {
        int code = MapKey(ev->key());
        if (code >= 0 && view_->OnKey(idx_, code) == 0) ev->accept();
        return;
      }
    }
    ev->accept();
    Clamp();
    // At either end the key is still accepted, but without movement there is nothing to draw or to
    // note in the record.
    if (top_ != old) {
      redraw();
      view_->OnTopIndex(idx_, top_);
    }
  }
  void onMouseDown(finalcut::FMouseEvent* ev) override {
    // A box without a tab stop can still be scrolled with the wheel, but a click does not give it
    // the focus.
    if (ev->getButton() == finalcut::MouseButton::Left && acceptFocus()) view_->FocusControl(idx_);
  }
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
    int tw = std::max(1, w - 1);
    int fg = isEnabled() ? kFieldFg : kOffFg;
    for (int y = 1; y <= h; ++y) {
      Fill(1, y, tw, fg, kFieldBg);
      int r = top_ + y - 1;
      if (r < static_cast<int>(rows_.size())) {
        print() << FPoint{1, y};
        setColor(Col(fg), Col(kFieldBg));
        for (int x = 0; x < static_cast<int>(rows_[r].size()) && x < tw; ++x)
          print(static_cast<wchar_t>(txt::Printable(rows_[r][x])));
      }
    }
    if (w < 2) return;
    int barFg = hasFocus() ? kFocusBg : kWinFg;
    setColor(Col(barFg), Col(kWinBg));
    print() << FPoint{w, 1} << L'▲';
    if (h > 1) print() << FPoint{w, h} << L'▼';
    int track = h - 2;
    int maxTop = std::max(0, static_cast<int>(rows_.size()) - h);
    // Scales the position to the track. With 50 rows in a box of 12, the track has 10 cells and
    // top_ runs to 38: 19 gives 19 * 9 / 38 = 4, and 38 gives 9, the last cell. Text that fits has
    // a maxTop of 0 and must not be divided by it.
    int thumb = track > 0 ? (maxTop == 0 ? 0 : top_ * (track - 1) / maxTop) : 0;
    for (int i = 0; i < track; ++i) print() << FPoint{w, 2 + i} << (i == thumb ? L'█' : L'░');
  }

 private:
  void Rewrap() {
    // One column is left out for the scroll bar. starts_ receives the beginning of each row within
    // the text, which ScrollTo needs.
    rows_ = txt::WrapText(text_, std::max(1, W() - 1), &starts_);
    Clamp();
  }
  void Clamp() {
    // The last row of the text never moves above the bottom of the box; a text shorter than the
    // box always begins at 0.
    int maxTop = std::max(0, static_cast<int>(rows_.size()) - H());
    top_ = std::clamp(top_, 0, maxTop);
  }
  std::u32string text_;
  std::vector<std::u32string> rows_;
  std::vector<size_t> starts_;
  int top_ = 0;
};

// The toolkit's list box connected to the form. It is no Cell, so MirrorControl must not cast it
// to one.
class ListW final : public finalcut::FListBox {
 public:
  ListW(FWidget* parent, FormView* view, int idx) : FListBox(parent), view_(view), idx_(idx) {
    // The toolkit counts rows from 1 and the forms count from 0. Filling the list from the record
    // moves the row as well, which the mirroring flag keeps from being reported.
    addCallback("row-changed", [this] {
      if (!view_->mirroring) view_->OnListRow(idx_, static_cast<int>(currentItem()) - 1);
    });
    addCallback("clicked", [this] {
      if (view_->mirroring) return;
      // The choice is reported before the double click, so that the handler finds the right
      // listIndex. If the row is already the chosen one, OnListRow does nothing.
      view_->OnListRow(idx_, static_cast<int>(currentItem()) - 1);
      view_->OnDblClick(idx_);
    });
  }
  void onKeyPress(finalcut::FKeyEvent* ev) override {
    int code = MapKey(ev->key());
    if (code >= 0 && view_->OnKey(idx_, code) == 0) {
      ev->accept();
      return;
    }
    FListBox::onKeyPress(ev);
  }
  void onMouseDown(finalcut::FMouseEvent* ev) override {
    // Before the toolkit handles the press, since that may change the row and so start a handler
    // of the form.
    view_->FocusControl(idx_);
    FListBox::onMouseDown(ev);
  }

 private:
  FormView* view_;
  int idx_;
};

// A drop-down list, choose only: the field shows the chosen item; Up and
// Down (and the first letter of an item) choose in place, F4 or Alt+Down
// opens the whole list in a small window (Enter takes, Escape leaves).
// Built here because the toolkit's combo box crashes when it is destroyed
// together with its window.
class DropW final : public Cell {
 public:
  DropW(FWidget* parent, FormView* view, int idx) : Cell(parent, view, idx) {
    setFocusable(true);
    hotKeyActive_ = false;
  }
  void SetItems(const std::vector<std::string>& items) {
    items_.clear();
    for (const auto& s : items) items_.push_back(txt::Decode(s));
    redraw();
  }
  // Used by Mirror to show what the record says, without telling the form. A choice of the user
  // goes through Choose.
  void Select(int i) {
    current_ = i;
    redraw();
  }
  void onKeyPress(finalcut::FKeyEvent* ev) override;
  void onMouseDown(finalcut::FMouseEvent* ev) override {
    if (ev->getButton() != finalcut::MouseButton::Left) return;
    view_->FocusControl(idx_);
    // The last two columns, around the arrow, open the list; a click further left only gives the
    // focus.
    if (ev->getX() >= W() - 1) OpenList();
  }

 protected:
  void draw() override {
    int w = W();
    bool on = isEnabled();
    bool focus = hasFocus() && on;
    int fg = on ? (focus ? kFocusFg : kFieldFg) : kOffFg;
    int bg = focus ? kFocusBg : kFieldBg;
    Fill(1, 1, w - 1, fg, bg);
    if (current_ >= 0 && current_ < static_cast<int>(items_.size())) {
      print() << FPoint{2, 1};
      setColor(Col(fg), Col(bg));
      const auto& t = items_[current_];
      // The text begins in column 2 and ends before the arrow: a field 20 wide shows up to 17
      // characters.
      for (int i = 0; i < static_cast<int>(t.size()) && i < w - 3; ++i)
        print(static_cast<wchar_t>(txt::Printable(t[i])));
    }
    setColor(Col(on ? kWinFg : kOffFg), Col(3));
    print() << FPoint{w, 1} << L'▼';
  }

 private:
  void Choose(int i) {
    if (items_.empty()) return;
    // Callers may pass positions outside the list. Five items on from item 3 of 6 asks for 8 and
    // gets 5, the last one. Up with nothing chosen gets 0.
    i = std::clamp(i, 0, static_cast<int>(items_.size()) - 1);
    if (i == current_) return;
    current_ = i;
    redraw();
    view_->OnListRow(idx_, i);
  }
  void OpenList();
  std::vector<std::u32string> items_;
  // -1 means that nothing is chosen; the field is then drawn empty.
  int current_ = -1;
};

// ---------------------------------------------------------------------------
FormView::FormView(FcUi& u, Form& f, bool main) : form(f), ui(u), isMain(main) {}

// Deleting the window deletes its children, and those can include windows of other views. Dispose
// has to remove such views first.
FormView::~FormView() { delete dlg; }

// Adds up the positions of the enclosing frames, each with one cell for its border, and turns the
// result into the toolkit's count from 1. A control at top 2, left 3 in a frame at top 5, left 10
// lands at column 15, row 9. The limit of 16 levels ends the loop if frames name each other as
// containers.
FPoint FormView::Origin(const Control& c) const {
  int row = c.top, col = c.left;
  std::string container = c.container;
  for (int depth = 0; !container.empty() && depth < 16; ++depth) {
    const Control* p = nullptr;
    for (const Control& k : form.controls)
      if (k.Key() == container) p = &k;
    if (!p) break;
    row += p->top + 1;
    col += p->left + 1;
    container = p->container;
  }
  return FPoint{col + 1, row + 1};
}

bool FormView::EffEnabled(const Control& c) const { return IsEnabledIn(form, c); }
bool FormView::EffVisible(const Control& c) const { return IsVisibleIn(form, c); }

bool FormView::CanFocus(int idx) const {
  if (idx < 0 || idx >= static_cast<int>(items.size()) || idx >= static_cast<int>(form.controls.size()))
    return false;
  const Control& c = form.controls[idx];
  FWidget* w = items[idx].w;
  // Both sides must agree: the toolkit's widget has to accept the focus, and the form's own rules
  // have to allow it.
  return w && w->acceptFocus() && ui::CanFocus(form, c);
}

FWidget* FcUi::ParentWindow() {
  // A view is entered in views_ before its window is built, so its own dlg is still null here and
  // it cannot become its own parent.
  for (auto& v : views_)
    if (v->isMain && v->dlg) return v->dlg;
  for (auto it = views_.rbegin(); it != views_.rend(); ++it)
    if ((*it)->dlg) return (*it)->dlg;
  return app_.get();
}

void FormView::Build() {
  form.focused.clear();  // a new window: nothing has the focus yet
  dlg = new Dialog(ui.ParentWindow(), this);
  if (isMain) FWidget::setMainWidget(dlg);
  const int n = static_cast<int>(form.controls.size());
  // Sized once for the controls present now. Later code takes the smaller of both counts, so
  // controls added afterwards get no widget.
  items.assign(static_cast<size_t>(n), Item{});

  // Frames first, outer ones before inner ones, so that nothing is drawn
  // over a control; then the rest in table order.
  std::vector<int> order;
  // Counts the frames around a control, with the same limit of 16 as Origin.
  auto depth = [&](int i) {
    int d = 0;
    std::string container = form.controls[i].container;
    while (!container.empty() && d < 16) {
      const Control* p = form.Find(container);
      if (!p) break;
      ++d;
      container = p->container;
    }
    return d;
  };
  for (int i = 0; i < n; ++i)
    if (form.controls[i].kind == Kind::Frame) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return depth(a) < depth(b); });
  for (int i = 0; i < n; ++i)
    if (form.controls[i].kind != Kind::Frame) order.push_back(i);

  for (int i : order) {
    Control& c = form.controls[i];
    FWidget* w = nullptr;
    switch (c.kind) {
      case Kind::Frame: w = new FrameW(dlg, this, i); break;
      case Kind::Label: w = new LabelW(dlg, this, i); break;
      case Kind::Button: w = new ButtonW(dlg, this, i); break;
      case Kind::CheckBox: w = new ToggleW(dlg, this, i, false); break;
      case Kind::OptionButton: w = new ToggleW(dlg, this, i, true); break;
      case Kind::TextBox:
        if (c.multiLine)
          w = new ViewW(dlg, this, i, c.tab >= 0);
        else
          w = new EditW(dlg, this, i);
        break;
      case Kind::ListBox: w = new ListW(dlg, this, i); break;
      case Kind::DropDown: w = new DropW(dlg, this, i); break;
    }
    // Must come after creation, as the constructors of the input controls make them focusable
    // regardless of their tab value.
    if (c.tab < 0 || !TakesFocus(c.kind)) w->unsetFocusable();
    // A record may hold a size of 0; the widget gets at least one cell.
    w->setGeometry(Origin(c), FSize{static_cast<std::size_t>(std::max(1, c.width)),
                                    static_cast<std::size_t>(std::max(1, c.height))});
    items[i].w = w;
  }

  // Tab order: the toolkit moves the focus in the order of the window's
  // children, so the children are put in the order of the tab column
  // (controls without a tab stop keep their place in front).
  auto& children = dlg->getChildren();
  // Tab 0 gives 1 and tab 3 gives 4; controls without a tab stop give 0, and children of the
  // window that are no control of the form give -1 and go first.
  auto rank = [&](finalcut::FObject* o) -> long {
    for (int i = 0; i < n; ++i)
      if (items[i].w == o) {
        const Control& c = form.controls[i];
        return TakesFocus(c.kind) && c.tab >= 0 ? 1 + c.tab : 0;
      }
    return -1;
  };
  // The sort has to be stable: frames and labels all have rank 0 and must keep the order in which
  // they were created, frames first.
  std::stable_sort(children.begin(), children.end(),
                   [&](finalcut::FObject* a, finalcut::FObject* b) { return rank(a) < rank(b); });
}

void FormView::MirrorControl(int i) {
  Control& c = form.controls[i];
  Item& it = items[i];
  FWidget* w = it.w;
  if (!w) return;
  bool fresh = it.fresh;
  bool redraw = false;

  if (fresh || c.top != it.shown.top || c.left != it.shown.left || c.width != it.shown.width ||
      c.height != it.shown.height || c.container != it.shown.container) {
    // For a fresh widget Build has set the position already.
    if (!fresh)
      w->setGeometry(Origin(c), FSize{static_cast<std::size_t>(std::max(1, c.width)),
                                      static_cast<std::size_t>(std::max(1, c.height))});
    redraw = true;
  }

  switch (c.kind) {
    case Kind::Frame:
    case Kind::Label:
    case Kind::Button:
      if (fresh || c.text != it.shown.text) {
        static_cast<Cell*>(w)->SetCaption(c.text);
        redraw = true;
      }
      if (c.kind == Kind::Label) {
        auto colors = labelColors.find(i);
        if (colors != labelColors.end())
          static_cast<Cell*>(w)->SetColors(colors->second.first, colors->second.second);
      }
      break;
    case Kind::CheckBox:
    case Kind::OptionButton:
      if (fresh || c.text != it.shown.text) {
        static_cast<Cell*>(w)->SetCaption(c.text);
        redraw = true;
      }
      // SetValue redraws by itself, so no redraw is asked for here.
      if (fresh || c.value != it.shown.value) static_cast<ToggleW*>(w)->SetValue(c.value);
      break;
    case Kind::TextBox:
      if (c.multiLine) {
        auto* v = static_cast<ViewW*>(w);
        // A changed width counts as well, since the rows must be wrapped again. The geometry was
        // set above, so the wrap uses the new width. The text goes before the position, which is
        // limited by the number of rows.
        if (fresh || c.text != it.shown.text || c.width != it.shown.width) v->SetText(c.text);
        if (fresh || c.topIndex != it.shown.topIndex) v->SetTop(c.topIndex);
        // A selection start set by the logic scrolls its line to the top
        // (the way to show a heading inside a long text).
        if (!fresh && c.selStart != it.shown.selStart) v->ScrollTo(c.selStart);
        // The widget may have limited the position. Writing it back keeps the record at what is
        // really shown.
        c.topIndex = v->Top();
      } else {
        auto* e = static_cast<EditW*>(w);
        // Passed on each time without comparison, as it only stores three values; it comes before
        // the text.
        e->SetProps(c.password, c.readOnly, c.maxLength);
        if (fresh || c.text != it.shown.text) {
          e->SetText(c.text);
          // Only the field with the focus is marked; a field reached later gets its selection from
          // SyncFocus.
          if (focused == i && c.selLength > 0) e->SelectAll();
        } else if (fresh || c.password != it.shown.password) {
          redraw = true;
        }
      }
      break;
    case Kind::ListBox: {
      auto* l = static_cast<ListW*>(w);
      // The whole list is built anew when one item differs. The row therefore has to be set again
      // below, even if listIndex stayed the same.
      if (fresh || c.items != it.shown.items) {
        l->clear();
        for (const auto& s : c.items) l->insert(ToF(s));
        redraw = true;
      }
      if (fresh || c.items != it.shown.items || c.listIndex != it.shown.listIndex) {
        if (c.listIndex >= 0 && c.listIndex < c.ListCount())
          l->setCurrentItem(static_cast<std::size_t>(c.listIndex) + 1);
        else if (c.ListCount() > 0)
          l->setCurrentItem(1);
        redraw = true;
      }
      if (c.listIndex >= c.ListCount()) c.listIndex = c.ListCount() - 1;
      break;
    }
    case Kind::DropDown: {
      auto* d = static_cast<DropW*>(w);
      if (fresh || c.items != it.shown.items) {
        d->SetItems(c.items);
        redraw = true;
      }
      if (fresh || c.items != it.shown.items || c.listIndex != it.shown.listIndex) {
        d->Select(c.listIndex);
        redraw = true;
      }
      break;
    }
  }

  bool en = EffEnabled(c), vis = EffVisible(c);
  // Also true when only an enclosing frame was switched, because the effective state is compared.
  if (fresh || en != it.effEnabled) {
    w->setEnable(en);
    if (c.kind == Kind::Frame || c.kind == Kind::Label || c.kind == Kind::Button ||
        c.kind == Kind::CheckBox || c.kind == Kind::OptionButton)
      static_cast<Cell*>(w)->SetCaption(c.text);  // a disabled hot key is off
    redraw = true;
  }
  if (fresh || vis != it.effVisible) {
    // Before the window is on screen only the flag is set; showing a child
    // of a hidden window would keep the window's own show from drawing it.
    if (!dlg->isShown())
      w->setVisible(vis);
    else if (vis)
      w->show();
    else
      w->hide();
    redraw = vis;
  }
  it.effEnabled = en;
  it.effVisible = vis;
  // Copied last, after the record was adjusted above; otherwise those adjustments would look like
  // changes of the logic next time.
  it.shown = c;
  it.fresh = false;
  if (redraw && vis && dlg->isShown()) w->redraw();
}

// Brings the window in line with the record: caption, position, every control, then the focus. It
// may be called at any time and as often as wanted, as unchanged parts are skipped.
void FormView::Mirror() {
  if (!dlg) return;
  mirroring = true;
  if (form.caption != shownCaption) {
    dlg->setText(ToF(form.caption));
    shownCaption = form.caption;
    if (dlg->isShown()) dlg->redraw();
  }
  if (form.top != shownTop || form.left != shownLeft || form.width != shownW || form.height != shownH) {
    // The form counts from 0 and the toolkit from 1. The minimum of 4 by 3 leaves room for the
    // borders and the title bar.
    dlg->setGeometry(FPoint{form.left + 1, form.top + 1},
                     FSize{static_cast<std::size_t>(std::max(4, form.width)),
                           static_cast<std::size_t>(std::max(3, form.height))});
    shownTop = form.top;
    shownLeft = form.left;
    shownW = form.width;
    shownH = form.height;
  }
  const int n = std::min(static_cast<int>(items.size()), static_cast<int>(form.controls.size()));
  for (int i = 0; i < n; ++i) MirrorControl(i);

  // The focus the logic asked for. Only the active window moves the focus
  // (there is one for all windows); another one gets it when it is active
  // again.
  std::string current = focused >= 0 && focused < n ? form.controls[focused].Key() : "";
  if (!dlg->isWindowActive()) {
    mirroring = false;
    return;
  }
  // form.focus is the wish of the logic, current the control whose Focus handler ran last.
  // FocusControl moves only the toolkit's focus; the handler follows with the next SyncFocus.
  if (!form.focus.empty() && form.focus != current) {
    int target = -1;
    for (int i = 0; i < n; ++i)
      if (form.controls[i].Key() == form.focus) target = i;
    if (CanFocus(target)) {
      FocusControl(target);
    } else if (!current.empty()) {
      // A wish that cannot be met is dropped, so that it does not take effect much later when the
      // control becomes usable.
      form.focus = current;
    }
  }
  // The focus must not rest on a control that became unusable.
  if (focused >= 0 && !CanFocus(focused) && dlg->isShown()) FocusFirst();
  mirroring = false;
}

int FormView::IndexOf(const Control* c) const {
  if (!c) return -1;
  // Works on the address, so c has to be an element of this form's controls; a null pointer gives
  // -1.
  int i = static_cast<int>(c - form.controls.data());
  return i >= 0 && i < static_cast<int>(items.size()) ? i : -1;
}

void FormView::FocusFirst() {
  int best = IndexOf(FirstTabStop(form));
  if (best >= 0) FocusControl(best);
}

// Moves the focus without running a handler. Both widgets are redrawn because each draws itself
// differently with the focus.
void FormView::FocusControl(int idx) {
  if (!CanFocus(idx)) return;
  FWidget* w = items[idx].w;
  if (w->hasFocus() && FWidget::getFocusWidget() == w) return;
  FWidget* old = FWidget::getFocusWidget();
  w->setFocus();
  if (old && old != w) old->redraw();
  w->redraw();
}

void FormView::FocusFrameTarget(int frameIdx) {
  int best = IndexOf(FirstTabStop(form, form.controls[frameIdx].Key()));
  if (best >= 0) {
    FocusControl(best);
    SyncFocus();
  }
}

void FormView::FocusLabelTarget(int labelIdx) {
  int best = IndexOf(NextTabStopAfter(form, form.controls[labelIdx].tab));
  if (best >= 0) {
    FocusControl(best);
    SyncFocus();
  }
}

// Compares the toolkit's focus with the last known one and runs the Focus handler if it moved.
// This way all paths, Tab, mouse, hot key or program, lead to the same event, and each event
// handler that depends on it calls this first.
void FormView::SyncFocus() {
  if (syncing || !dlg || ui.Pending()) return;
  syncing = true;
  // The handler itself may send the focus elsewhere, which needs another round. Four rounds are
  // the limit, so that two controls that send it to each other cannot hang the program.
  for (int round = 0; round < 4; ++round) {
    FWidget* fw = FWidget::getFocusWidget();
    int idx = -1;
    const int n = std::min(static_cast<int>(items.size()), static_cast<int>(form.controls.size()));
    // Goes upwards from the focused widget, as the focus may be on a part inside a control.
    for (FWidget* p = fw; p && idx < 0; p = p->getParentWidget())
      for (int i = 0; i < n; ++i)
        if (items[i].w == p) idx = i;
    if (idx < 0 || idx == focused) break;
    // Noted before the handler runs, since the mirroring after it already has to know the new
    // position.
    focused = idx;
    Control& c = form.controls[idx];
    // A single-line field is entered with its text selected, so that typing replaces it.
    if (c.kind == Kind::TextBox && !c.multiLine) static_cast<EditW*>(items[idx].w)->SelectAll();
    ui.Run(*this, [&] { user::Focus(form, c); });
    if (ui.Pending()) break;
  }
  syncing = false;
}

void FormView::ShowWindow() {
  // A modal window is shown by its exec(), which runs the loop.
  if (!dlg->isModal()) {
    if (!dlg->isShown()) dlg->show();
    dlg->activateDialog();
    dlg->raiseWindow();
  }
  if (focused < 0 || !CanFocus(focused)) {
    int before = focused;
    if (!form.focus.empty()) {
      for (int i = 0; i < static_cast<int>(items.size()); ++i)
        if (form.controls[i].Key() == form.focus && CanFocus(i)) FocusControl(i);
    }
    // The first tab stop is only the fallback, used when no control directly in this window holds
    // the focus.
    if (focused == before && (!FWidget::getFocusWidget() ||
                              FWidget::getFocusWidget()->getParentWidget() != dlg))
      FocusFirst();
  }
  if (dlg->isShown()) dlg->redraw();
}

void FormView::Flush() {
  // Sends the drawn state to the terminal now, which matters while a long handler keeps the event
  // loop from doing it.
  if (dlg) dlg->Flush();
}

int FormView::OnKey(int idx, int code) {
  if (ui.Pending()) return 0;
  // The focus may have moved since the last pass; the Focus handler has to run before the first
  // key reaches the control.
  SyncFocus();
  int key = 0;
  // key starts as 0, so a key also counts as used up if the operation was not run at all.
  // Otherwise the result is the code the widget goes on with.
  ui.Run(*this, [&] { key = user::KeyPress(form, form.controls[idx], code); });
  if (ui.Pending()) return 0;
  return key;
}

void FormView::OnClick(int idx) {
  if (ui.Pending()) return;
  SyncFocus();
  ui.Run(*this, [&] { user::Click(form, form.controls[idx]); });
}

void FormView::OnDblClick(int idx) {
  if (ui.Pending()) return;
  ui.Run(*this, [&] { user::DblClick(form, form.controls[idx]); });
}

void FormView::OnText(int idx, const std::string& text, int caret) {
  if (ui.Pending()) return;
  // Must precede the handler. Otherwise the mirroring after it would take the typed text for a
  // change of the logic and set it again, which would throw the cursor to the end after each
  // character.
  items[idx].shown.text = text;  // the widget shows it already
  ui.Run(*this, [&] { user::Edited(form, form.controls[idx], text, caret); });
}

void FormView::OnToggle(int idx) {
  if (ui.Pending()) return;
  SyncFocus();
  ui.Run(*this, [&] { user::Click(form, form.controls[idx]); });
}

void FormView::OnListRow(int idx, int listIndex) {
  if (ui.Pending()) return;
  // Several toolkit signals can report the same row; the form hears of a choice once.
  if (listIndex == form.controls[idx].listIndex) return;
  items[idx].shown.listIndex = listIndex;  // the widget shows it already
  ui.Run(*this, [&] { user::Choose(form, form.controls[idx], listIndex); });
}

void FormView::OnTopIndex(int idx, int top) {
  // Scrolling is no event for the form. Both copies are updated so that the next Mirror sees no
  // difference.
  form.controls[idx].topIndex = top;
  items[idx].shown.topIndex = top;
}

// ---------------------------------------------------------------------------
FcUi::FcUi(int argc, char* argv[]) {
  // The toolkit sees our program name and our choice of its options only.
  argStore_.push_back(argc > 0 && argv && argv[0] ? argv[0] : "varno");
  // The pointers are taken only when all strings are in place, as a growing vector would move
  // them.
  for (auto& s : argStore_) argv_.push_back(s.data());
  argv_.push_back(nullptr);
  argc_ = static_cast<int>(argStore_.size());
  const char* tmux = std::getenv("TMUX");
  const char* screen = std::getenv("STY");
  // Has to be known before the application object exists and the first window is shown. An empty
  // variable counts as not set.
  g_shortenAnswerback = (tmux && *tmux) || (screen && *screen);
  app_ = std::make_unique<App>(argc_, argv_.data(), this);
  finalcut::FVTerm::setNonBlockingRead();
  FWidget::setColorTheme<VarnoTheme>();
}

FcUi::~FcUi() {
  // All views go before the application object, since their windows belong to it.
  while (!closed_.empty()) {
    auto v = std::move(closed_.back());
    closed_.pop_back();
    Dispose(std::move(v));
  }
  while (!views_.empty()) {
    auto v = std::move(views_.back());
    views_.pop_back();
    Dispose(std::move(v));
  }
  if (app_) app_->Detach();
  app_.reset();
}

void FcUi::Dispose(std::unique_ptr<FormView> v) {
  if (!v) return;
  // Tells whether o's window hangs beneath v's. Such a window would be deleted by the toolkit
  // along with its parent and then a second time by its own view.
  auto childOf = [&](const std::unique_ptr<FormView>& o) {
    return o && o->dlg && v->dlg && o->dlg->getParent() == v->dlg;
  };
  for (auto* list : {&views_, &closed_}) {
    for (auto it = list->begin(); it != list->end();) {
      if (childOf(*it)) {
        auto child = std::move(*it);
        it = list->erase(it);
        if (child->dlg && child->dlg->isModal()) child->dlg->unsetModal();
        Dispose(std::move(child));
      } else {
        ++it;
      }
    }
  }
  v.reset();
}

FormView* FcUi::ViewOf(const Form& form) {
  for (auto& v : views_)
    if (&v->form == &form) return v.get();
  return nullptr;
}

// Takes the view out of the list and hands over its ownership. The result is null if the view is
// no longer listed, and callers have to check for that.
std::unique_ptr<FormView> FcUi::Detach(FormView* v) {
  for (auto it = views_.begin(); it != views_.end(); ++it)
    if (it->get() == v) {
      auto keep = std::move(*it);
      views_.erase(it);
      return keep;
    }
  return nullptr;
}

void FcUi::Quit() {
  if (app_) app_->quit();
}

void FcUi::RethrowPending() {
  if (error_) {
    // Cleared before it is thrown, so that a caller that catches it can go on using the windows.
    auto e = error_;
    error_ = nullptr;
    std::rethrow_exception(e);
  }
  if (end_) {
    ProgramEnd e = *end_;
    end_.reset();
    throw e;
  }
}

void FcUi::AfterHandler() {
  // Closing a view changes views_, so the loop runs over a copy of the pointers.
  std::vector<FormView*> snapshot;
  for (auto& v : views_) snapshot.push_back(v.get());
  for (FormView* v : snapshot) {
    // Every window is mirrored, not just the one whose handler ran, because a handler may change
    // the record of any form.
    v->Mirror();
    if (v->form.unloaded) {
      if (v->inModalLoop) {
        if (!v->endRequested) {
          v->endRequested = true;
          // Only asks the loop to end; ShowModal or ShowMessage, which called exec(), removes the
          // view afterwards.
          v->dlg->EndModal();
        }
      } else if (!v->isMain && !v->modalView && v->busy == 0) {
        CloseView(v, true);
      }
    }
  }
}

void FcUi::CloseView(FormView* v, bool fireUnload) {
  // Taken out of the list first, so that a second request to close it, perhaps from its own Unload
  // handler, finds nothing to do.
  auto keep = Detach(v);
  if (!keep) return;
  if (fireUnload) {
    int key = 0;
    try {
      // Called on the form directly and not through Run, so no mirroring follows for a window that
      // is about to vanish. The exceptions are therefore caught here.
      keep->form.Fire(nullptr, Event::Unload, key);
    } catch (const ProgramEnd& e) {
      end_ = e;
      Quit();
    } catch (...) {
      error_ = std::current_exception();
      Quit();
    }
  }
  keep->dlg->hide();
  // Not destroyed yet: the call may come from an event of one of its own widgets, which still has
  // to return.
  closed_.push_back(std::move(keep));
  ActivateTop();
}

void FcUi::ActivateTop() {
  if (views_.empty()) return;
  FormView* top = views_.back().get();
  // A window still in its Load handler is not on screen; ShowWindow will activate it.
  if (!top->dlg->isShown()) return;
  top->dlg->activateDialog();
  top->dlg->raiseWindow();
  top->Mirror();  // a focus asked for while another window was on top
  top->dlg->redraw();
  top->Flush();
  top->SyncFocus();
}

void FcUi::OnLoopPass() {
  g_shortenAnswerback = false;  // the terminal is set up by now
  for (size_t i = 0; i < closed_.size();) {
    // A view with a running handler waits for a later pass; this happens when the pass belongs to
    // a modal window opened by that handler.
    if (closed_[i]->busy == 0) {
      auto v = std::move(closed_[i]);
      closed_.erase(closed_.begin() + static_cast<long>(i));
      Dispose(std::move(v));
      // Dispose can take further views out of closed_, so the index is no longer reliable and the
      // search starts over.
      i = 0;
    } else {
      ++i;
    }
  }
  std::vector<FormView*> snapshot;
  for (auto& v : views_) snapshot.push_back(v.get());
  // The toolkit moves the focus by itself on Tab, without a call into this code; this check on
  // each pass notices it.
  for (FormView* v : snapshot)
    if (v->dlg && v->dlg->isWindowActive()) v->SyncFocus();
}

void FcUi::RunMain(Form& form) {
  if (Pending()) RethrowPending();
  auto owned = std::make_unique<FormView>(*this, form, true);
  FormView* v = owned.get();
  views_.push_back(std::move(owned));
  // The widgets exist before Load runs, so that the mirroring after the handler has something to
  // write to.
  v->Build();
  v->Mirror();
  int key = 0;
  Fire(*v, nullptr, Event::Load, key);
  if (!Pending()) {
    v->Mirror();
    v->ShowWindow();
    v->Flush();
    v->SyncFocus();
    // Returns when Quit was called, by one of the handlers' exceptions for instance, or when the
    // toolkit ends the loop itself.
    if (!Pending()) app_->exec();
  }
  auto keep = Detach(v);
  if (keep) keep->dlg->hide();
  Dispose(std::move(keep));
  // The exception that ended the loop reaches the caller here, after the window is gone.
  RethrowPending();
}

void FcUi::ShowModal(Form& form) {
  if (Pending()) RethrowPending();
  auto owned = std::make_unique<FormView>(*this, form, false);
  FormView* v = owned.get();
  v->modalView = true;
  views_.push_back(std::move(owned));
  v->Build();
  // Resets the mark left by an earlier showing; the same form can be opened again.
  form.unloaded = false;
  v->Mirror();
  int key = 0;
  Fire(*v, nullptr, Event::Load, key);
  // If Load has unloaded the form, the window never appears, but the Unload handler below still
  // runs.
  if (!Pending() && !form.unloaded) {
    v->Mirror();
    // Set before ShowWindow, which leaves a modal window to exec() and only prepares the focus.
    v->dlg->setModal();
    v->ShowWindow();
    v->SyncFocus();
    if (!Pending() && !form.unloaded) {
      v->inModalLoop = true;
      v->dlg->exec();
      v->inModalLoop = false;
    }
  }
  if (!Pending()) {
    key = 0;
    // Fired after the loop and before the view goes, so the handler can still use the form and its
    // window.
    Fire(*v, nullptr, Event::Unload, key);
  }
  auto keep = Detach(v);
  if (keep) {
    if (keep->dlg->isModal()) keep->dlg->unsetModal();
    keep->dlg->hide();
  }
  // Can be destroyed at once instead of waiting in closed_, since its own loop has returned.
  Dispose(std::move(keep));
  ActivateTop();
  RethrowPending();
}

void FcUi::ShowModeless(Form& form) {
  if (Pending()) RethrowPending();
  // A form that is already open is not opened twice; it is brought up to date.
  if (ViewOf(form)) {
    Update(form);
    return;
  }
  auto owned = std::make_unique<FormView>(*this, form, false);
  FormView* v = owned.get();
  views_.push_back(std::move(owned));
  v->Build();
  form.unloaded = false;
  v->Mirror();
  int key = 0;
  Fire(*v, nullptr, Event::Load, key);
  if (Pending()) {
    // Load did not get through, so Unload is not fired for it.
    CloseView(v, false);
    RethrowPending();
  }
  v->Mirror();
  v->ShowWindow();
  v->Flush();
}

void FcUi::CloseModeless(Form& form) {
  FormView* v = ViewOf(form);
  if (!v || v->isMain) return;
  // A window in its modal loop is only marked as unloaded. AfterHandler sees the mark and ends the
  // loop, and the function that opened it clears up.
  if (v->inModalLoop) {
    form.Unload();
    return;
  }
  CloseView(v, true);
  RethrowPending();
}

void FcUi::Update(Form& form) {
  FormView* v = ViewOf(form);
  if (!v) return;
  if (form.unloaded && !v->isMain && !v->inModalLoop) {
    CloseView(v, true);
    RethrowPending();
    return;
  }
  // Meant to be called in the middle of the logic's work: record, window and terminal are in step
  // when it returns.
  v->Mirror();
  if (!v->dlg->isShown()) v->ShowWindow();
  v->Flush();
}

// ---------------------------------------------------------------------------
// The message box.
int FcUi::ShowMessage(const std::string& text, int style, const std::string& title) {
  struct Choice {
    std::string caption;
    int result;
  };
  std::vector<Choice> choices;
  // The lowest three bits of style select the buttons. An unknown value gives a plain OK box.
  switch (style & 7) {
    case kOkCancel: choices = {{"OK", kResultOk}, {"Abbrechen", kResultCancel}}; break;
    case kYesNoCancel:
      choices = {{"&Ja", kResultYes}, {"&Nein", kResultNo}, {"Abbrechen", kResultCancel}};
      break;
    case kYesNo: choices = {{"&Ja", kResultYes}, {"&Nein", kResultNo}}; break;
    default: choices = {{"OK", kResultOk}}; break;
  }
  // Escape answers "Abbrechen" where there is one; a Yes/No box takes it as
  // "Nein" (the answer that changes nothing), an OK box as "OK".
  int escape = choices.back().result;
  for (const auto& c : choices)
    if (c.result == kResultCancel) escape = kResultCancel;
  // Without a second button the default stays at the first, whatever the style says.
  int def = (style & kDefaultButton2) && choices.size() > 1 ? 1 : 0;
  const bool stop = (style & 0x70) == kCritical;
  const bool info = (style & 0x70) == kInformation;

  // Lines: the text as it comes, wrapped only where a line exceeds the
  // screen. "&" is shown as it is.
  auto lines = txt::WrapText(txt::Decode(text), 70);
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  // The frame needs six more rows: two for the window, three blank ones and the button row. 19
  // lines thus give a height of 25.
  if (lines.size() > 19) lines.resize(19);  // what 25 rows hold
  int textW = 1;
  for (const auto& l : lines) textW = std::max(textW, static_cast<int>(l.size()));
  const int iconW = stop || info ? 5 : 0;
  std::vector<int> btnW;
  int rowW = 0;
  for (const auto& c : choices) {
    // Two cells of air on each side of the caption, at least 10 in all: "&Ja" gives 10 and
    // "Abbrechen" 9 + 4 = 13.
    int w = std::max(10, static_cast<int>(txt::ParseCaption(c.caption).text.size()) + 4);
    btnW.push_back(w);
    rowW += w;
  }
  // Two blanks between neighbours. The three buttons of a Yes/No/Cancel box come to 10 + 10 + 13 +
  // 4 = 37.
  rowW += 2 * (static_cast<int>(choices.size()) - 1);
  const int titleW = static_cast<int>(txt::Decode(title.empty() ? kProgramTitle : title).size()) + 4;
  // The widest of text with icon, button row and title decides, between 24 and 78. A text of 6
  // letters with a lone OK button gives 24, as long as the title is short.
  const int innerW = std::min(78, std::max({textW + iconW + 2, rowW + 2, titleW, 24}));
  const int textRows = std::max(static_cast<int>(lines.size()), iconW ? 3 : 0);
  // A blank row, the text, a blank row, the buttons and a blank row. One line of text gives 5.
  const int innerH = 1 + textRows + 1 + 1 + 1;

  Form box;
  box.name = "MsgBox";
  box.caption = title.empty() ? kProgramTitle : title;
  box.width = innerW + 2;
  box.height = innerH + 2;
  // Centred on 80 by 25: an inner width of 24 gives a box of 26 at column 27, counted from 0.
  box.left = (80 - box.width) / 2;
  box.top = (25 - box.height) / 2;

  std::u32string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined.push_back(U'\n');
    for (char32_t c : lines[i]) {
      joined.push_back(c);
      // The label reads "&" as the mark of a hot key, so a literal one is doubled. textW was
      // measured before and is not affected.
      if (c == U'&') joined.push_back(U'&');
    }
  }
  // Without an icon the text block is centred: 6 letters in an inner width of 24 start at 1 + 16 /
  // 2 = 9. With an icon the text stands right beside it.
  int textLeft = 1 + iconW + (innerW - 2 - iconW - textW) / 2;
  if (iconW) textLeft = 1 + iconW;
  Control icon;
  if (iconW) {
    icon.name = "Symbol";
    icon.kind = Kind::Label;
    icon.top = 1;
    icon.left = 1;
    icon.height = 3;
    icon.width = 3;
    icon.text = stop ? "   \n X \n   " : "   \n i \n   ";
    // The icon has to be the first control, because its colours are entered further down under
    // index 0.
    box.controls.push_back(icon);
  }
  Control label;
  label.name = "Text";
  label.kind = Kind::Label;
  label.top = 1;
  label.left = textLeft;
  label.height = static_cast<int>(lines.size());
  label.width = textW;
  label.text = txt::Encode(joined);
  box.controls.push_back(label);
  int x = (innerW - rowW) / 2;
  for (size_t i = 0; i < choices.size(); ++i) {
    Control b;
    b.name = "Btn";
    b.index = static_cast<int>(i);
    b.kind = Kind::Button;
    // The last inner row but one: with an inner height of 5 that is row 3, with row 2 blank above
    // it.
    b.top = innerH - 2;
    b.left = x;
    b.height = 1;
    b.width = btnW[i];
    b.tab = static_cast<int>(i);
    b.text = choices[i].caption;
    box.controls.push_back(b);
    x += btnW[i] + 2;
  }
  // Has to match the Key() of a control with an index, here "Btn(0)" or "Btn(1)", or the focus
  // would fall to the first button.
  box.focus = "Btn(" + std::to_string(def) + ")";
  const int count = static_cast<int>(choices.size());
  // choices is captured by reference, which holds because the box is over before this function
  // returns.
  box.handler = [&choices, escape, count](Form& f, Control* c, Event ev, int& key) {
    if (!c || c->name != "Btn") return;
    if (ev == Event::Click) {
      f.result = choices[static_cast<size_t>(c->index)].result;
      f.Unload();
    } else if (ev == Event::KeyPress) {
      if (key == kKeyEscape) {
        f.result = escape;
        f.Unload();
        key = 0;
      } else if (key == kKeyLeft || key == kKeyRight) {
        // Goes around at the ends. With three buttons, Left from 0 gives (0 + 2) % 3 = 2, and
        // Right from 2 gives 0.
        int next = (c->index + (key == kKeyRight ? 1 : count - 1)) % count;
        f.SetFocus("Btn", next);
        key = 0;
      }
    }
  };
  // The icon's colours: a red field for stop, a blue one for information.
  {
    // The same course as ShowModal, but without Load and Unload, which this handler does not know.
    // Whatever is pending goes first, since no window may open any more.
    if (Pending()) RethrowPending();
    auto owned = std::make_unique<FormView>(*this, box, false);
    FormView* v = owned.get();
    v->modalView = true;
    if (iconW) v->labelColors[0] = stop ? std::pair{15, 4} : std::pair{15, 1};
    views_.push_back(std::move(owned));
    v->Build();
    v->Mirror();
    v->dlg->setModal();
    v->ShowWindow();
    v->SyncFocus();
    if (!Pending()) {
      v->inModalLoop = true;
      v->dlg->exec();
      v->inModalLoop = false;
    }
    auto keep = Detach(v);
    if (keep) {
      if (keep->dlg->isModal()) keep->dlg->unsetModal();
      keep->dlg->hide();
    }
    Dispose(std::move(keep));
    ActivateTop();
    RethrowPending();
  }
  // A result of 0 means the loop ended without a button; this counts as Escape.
  return box.result ? box.result : escape;
}

void DropW::onKeyPress(finalcut::FKeyEvent* ev) {
  FKey key = ev->key();
  int code = MapKey(key);
  if (code >= 0 && view_->OnKey(idx_, code) == 0) {
    ev->accept();
    return;
  }
  // -1 for an empty list; Choose ignores every request then.
  const int last = static_cast<int>(items_.size()) - 1;
  switch (key) {
    case FKey::Up: Choose(current_ - 1); break;
    case FKey::Down: Choose(current_ < 0 ? 0 : current_ + 1); break;
    case FKey::Home: Choose(0); break;
    case FKey::End: Choose(last); break;
    case FKey::Page_up: Choose(current_ - 5); break;
    case FKey::Page_down: Choose(current_ + 5); break;
    case FKey::F4:
    case FKey::Meta_down: OpenList(); break;
    default: {
      // Keys without a meaning here are returned unaccepted, so that Tab, Enter or a hot key still
      // reach the toolkit.
      if (code < 32 || code >= kKeyUp || items_.empty()) return;
      // The next item that starts with the typed letter.
      char32_t want = txt::LowerKey(static_cast<char32_t>(code));
      int n = static_cast<int>(items_.size());
      for (int k = 1; k <= n; ++k) {
        // The search begins behind the current item and goes around. With 5 items and item 2
        // chosen the order is 3, 4, 0, 1, 2, so pressing the letter repeatedly visits all items
        // that start with it.
        int i = ((current_ < 0 ? -1 : current_) + k) % n;
        if (!items_[i].empty() && txt::LowerKey(items_[i][0]) == want) {
          Choose(i);
          break;
        }
      }
    }
  }
  ev->accept();
}

void DropW::OpenList() {
  if (items_.empty()) return;
  Form pick;
  pick.name = "Auswahl";
  const int rows = std::min(static_cast<int>(items_.size()), 10);
  pick.width = std::max(8, W() + 2);
  // The rows, two for the border of the list and two for the window.
  pick.height = rows + 4;
  FPoint at = getTermPos();  // 1-based
  // Places the list's border exactly under the field's first column, unless the window would then
  // leave the 80 columns.
  pick.left = std::clamp(at.getX() - 2, 0, std::max(0, 80 - pick.width));
  // The field's row counted from 1 is the next row counted from 0, so the window opens right
  // below.
  pick.top = at.getY();
  // Not enough room below, so it opens above. For a field in row 20 and a height of 14 the top is
  // 20 - 1 - 14 = 5; the window covers rows 6 to 19 and the field stays visible.
  if (pick.top + pick.height > 25) pick.top = std::max(0, at.getY() - 1 - pick.height);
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
      // One more than the index, as 0 has to stand for leaving without a choice.
      f.result = c->listIndex + 1;
      f.Unload();
    } else if (ev == Event::KeyPress && key == kKeyEscape) {
      key = 0;
      f.Unload();
    }
  };
  // Not ShowModal directly: this runs inside a toolkit event, and RunPopup keeps exceptions from
  // passing through it.
  static_cast<FcUi&>(view_->ui).RunPopup(pick);
  // Goes through Choose, so the form hears of it as of any other choice, and not at all if the
  // same item was taken.
  if (pick.result > 0) Choose(pick.result - 1);
  view_->FocusControl(idx_);
}

}  // namespace

std::unique_ptr<Ui> MakeFinalCutUi(int argc, char* argv[]) { return std::make_unique<FcUi>(argc, argv); }

// Returns an empty string if the program can start, otherwise the text to show the user. It asks
// the system only and needs no toolkit, so it can run before anything is set up.
std::string CheckTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return "varno: Kein Terminal: Ein- und Ausgabe müssen ein Terminal sein "
           "(mindestens 80 × 25 Zeichen).";
  winsize ws{};
  // Some terminals answer the question but report 0 columns or rows; that counts as unknown, not
  // as too small.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return "varno: Die Größe des Terminals ist nicht zu ermitteln; nötig sind 80 × 25 Zeichen.";
  if (ws.ws_col < 80 || ws.ws_row < 25)
    return "varno: Das Terminal ist mit " + std::to_string(ws.ws_col) + " × " +
           std::to_string(ws.ws_row) + " Zeichen zu klein; nötig sind mindestens 80 × 25.";
  return "";
}

}  // namespace varno::ui
