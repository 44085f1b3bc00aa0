// The program's side of the forms toolkit: a form is a plain record of its
// controls' state plus one event handler; the logic changes the record, the
// view mirrors it. Nothing here includes the toolkit, so every dialog can be
// driven by a test without a terminal (the view lives in window/fc_*.cpp).
//
// Texts are UTF-8. Captions mark their hot key with "&" (txt::ParseCaption:
// the last marker counts, so "&Ent&fernen" shows "Entfernen" with the hot
// key f; "&&" and "& " are a literal ampersand). Line breaks inside texts
// are CR (LineBreak), LF, or CR LF.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varno::ui {

inline const std::string kProgramTitle = "VARNO 6.3";

// ShowMessage styles: button set + icon + default flag.
inline constexpr int kOkOnly = 0;
inline constexpr int kOkCancel = 1;
inline constexpr int kYesNoCancel = 3;
inline constexpr int kYesNo = 4;
inline constexpr int kCritical = 16;
inline constexpr int kInformation = 64;
inline constexpr int kDefaultButton2 = 256;

// ShowMessage results.
inline constexpr int kResultOk = 1;
inline constexpr int kResultCancel = 2;
inline constexpr int kResultYes = 6;
inline constexpr int kResultNo = 7;

enum class Kind {
  Frame,         // a titled frame; its caption's hot key focuses the frame's first tab stop
  Label,
  Button,
  ListBox,       // `sorted` keeps the items in ascending character order
  TextBox,       // single line, or `multiLine` with word wrap and a scroll bar
  CheckBox,      // value 0 or 1
  OptionButton,  // value 0 or 1; option buttons with the same container form one group
  DropDown,      // choose only, no typing
};

// Key codes handed to KeyPress handlers: a character's code point, or one of
// these. A handler swallows a key by setting its code to 0.
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyUp = 0x10001;
inline constexpr int kKeyDown = 0x10002;
inline constexpr int kKeyLeft = 0x10003;
inline constexpr int kKeyRight = 0x10004;
inline constexpr int kKeyBackTab = 0x10005;
// Keys that belong to the control: never handed to a KeyPress handler.
inline constexpr int kKeyHome = 0x10006;
inline constexpr int kKeyEnd = 0x10007;
inline constexpr int kKeyPageUp = 0x10008;
inline constexpr int kKeyPageDown = 0x10009;
inline constexpr int kKeyDelete = 0x1000A;
// Whether a key belongs to the control (kKeyHome .. kKeyDelete).
inline bool IsControlKey(int key) { return key >= kKeyHome && key <= kKeyDelete; }

struct Control {
  std::string name;   // e.g. "Btn"
  int index = -1;     // member of a control array when >= 0
  Kind kind = Kind::Label;
  std::string container;  // key of the enclosing frame, "" for the form itself
  int top = 0, left = 0, height = 1, width = 1;  // cells, relative to the container's inside
  int tab = -1;       // tab order; -1 takes no focus
  std::string text;   // caption or text
  bool enabled = true;
  bool visible = true;
  // Kind-specific properties.
  bool multiLine = false;  // TextBox
  bool readOnly = false;   // TextBox: every key is discarded
  bool password = false;   // TextBox: one asterisk per character
  bool sorted = false;     // ListBox
  // Button: the form's cancel button; Escape clicks it from every control
  // of the form (user::Key).
  bool cancel = false;
  int maxLength = 0;       // TextBox, 0 = unlimited
  int value = 0;           // CheckBox, OptionButton
  std::vector<std::string> items;  // ListBox, DropDown
  // ListBox, DropDown: a value of each item's own (the record a row stands
  // for, say), kept beside items by AddItem/RemoveItem/Clear; an item
  // without one has 0. A list box shows ListTextWidth characters of each
  // item and cuts the rest: it never scrolls sideways.
  std::vector<long> itemData;
  int listIndex = -1;      // ListBox, DropDown: selected item, -1 = none
  // ListBox: the letters typed search its items (user::Key); a list without
  // search (whose rows are table lines, say) leaves every letter to the hot
  // keys.
  bool letterSearch = true;
  // ListBox: the letters typed of an item's start since the last other key
  // (user::Key's search), "" = none.
  std::string search;
  int selStart = 0, selLength = 0;  // TextBox selection
  int topIndex = 0;        // ListBox / multi-line TextBox: first visible row or line
  // Label: colours as attribute nibbles (0..15), -1 = the window's.
  int foreColor = -1, backColor = -1;

  // "Btn(3)" or "Status".
  std::string Key() const;
  int ListCount() const { return static_cast<int>(items.size()); }
  // Adds an item with its value; a sorted list puts it at its place (after
  // equal items).
  void AddItem(const std::string& item, long data = 0);
  long ItemData(int i) const;
  void SetItemData(int i, long data);
  void RemoveItem(int i);
  void Clear();
};

// The characters of an item a list box shows: its width less its border
// and the scroll bar's column (4 cells).
int ListTextWidth(const Control& list);

// The characters of a row of a multi-line text box of that width: the box
// keeps its last two columns for a blank and its scroll bar.
constexpr int TextRowWidth(int boxWidth) { return boxWidth > 3 ? boxWidth - 2 : 1; }

// A control as a row of a layout table: name and index, kind, container,
// top, left, height, width, tab stop, caption or text.
Control MakeControl(const std::string& name, int index, Kind kind, const std::string& container,
                    int top, int left, int height, int width, int tab, const std::string& text);

// A control of a form by its typed handle: the name and index the form's
// layout gives it, named once beside the form (for example
// `inline constexpr ui::ControlId kOkButton{"Btn", 0};`). A control array is
// a ControlArray; `array[i]` is the handle of member i.
struct ControlId {
  const char* name;
  int index = -1;
  bool Is(const Control& control) const { return control.name == name && control.index == index; }
};

struct ControlArray {
  const char* name;
  constexpr ControlId operator[](int i) const { return ControlId{name, i}; }
  // Whether control is a member of the array.
  bool Has(const Control* control) const {
    return control != nullptr && control->name == name && control->index >= 0;
  }
};

enum class Event { Load, Click, DblClick, Change, GotFocus, LostFocus, KeyPress, Unload };

struct Form {
  std::string name;     // e.g. "MainForm"
  std::string caption;
  int top = 0, left = 0, height = 25, width = 80;
  // Placed in the middle of the 80 x 25 screen (CenterForm): on a screen
  // of another height the view keeps it in the middle.
  bool centred = false;
  bool modal = true;
  std::vector<Control> controls;

  // Key of the control that has the focus, or that is to get it next time
  // the view mirrors the form ("" = the view's choice: first tab stop).
  std::string focus;
  // Key of the control that holds the focus now ("" = none yet). Kept by the
  // user operations below (and so by the view); the logic asks for a focus
  // through `focus` / SetFocus, never here.
  std::string focused;
  // Set by Unload(); a modal loop returns, a modeless window disappears.
  bool unloaded = false;
  // Free for the logic: the result a dialog hands to its caller.
  int result = 0;

  // The one handler of the form: control is nullptr for form events (Load,
  // Unload). For KeyPress, key is the key code and may be set to 0.
  std::function<void(Form& form, Control* control, Event event, int& key)> handler;

  Control& operator()(const std::string& controlName, int index = -1);
  const Control& operator()(const std::string& controlName, int index = -1) const;
  Control& operator()(ControlId id) { return (*this)(id.name, id.index); }
  const Control& operator()(ControlId id) const { return (*this)(id.name, id.index); }
  Control* Find(const std::string& key);
  const Control* Find(const std::string& key) const;
  void SetFocus(const std::string& controlName, int index = -1);
  void SetFocus(ControlId id) { SetFocus(id.name, id.index); }
  void Unload() { unloaded = true; }

  // Dispatches an event to the handler (no-op without a handler).
  void Fire(Control* control, Event event, int& key);
  void Fire(Control* control, Event event) {
    int key = 0;
    Fire(control, event, key);
  }
};

// ---------------------------------------------------------------------------
// The input rules. A control is usable when it and every frame around it
// are enabled and visible; only usable controls take the user's input.
// Option buttons with the same container form one group.

// The frame (or nested frame) a control sits in, nullptr for the form.
const Control* ContainerOf(const Form& form, const Control& control);
// True when control sits in the frame frameKey, also through nested frames.
bool IsInside(const Form& form, const Control& control, const std::string& frameKey);
bool IsEnabledIn(const Form& form, const Control& control);  // itself and its frames
bool IsVisibleIn(const Form& form, const Control& control);
bool IsUsable(const Form& form, const Control& control);
// Frames and labels never hold the focus.
bool TakesFocus(Kind kind);
// A tab stop (tab >= 0) of a focus kind that is usable.
bool CanFocus(const Form& form, const Control& control);
// The focusable control with the lowest tab number; within a frame when
// frameKey is given; or the first one after tab number `after` (a label's
// hot key goes there). nullptr when there is none.
Control* FirstTabStop(Form& form, const std::string& frameKey = "");
Control* NextTabStopAfter(Form& form, int after);
// Why a user cannot act on control ("" = they can), for messages:
// "Btn(4) is disabled", "Opt2(0) is inside disabled frame Rahmen4" ...
std::string WhyRefused(const Form& form, const Control& control);

// The row of a list box a key chooses: the one it moves the cursor to
// (Up, Down, Home, End, and PgUp/PgDn by the rows shown less one), or the
// cursor's own row for a blank and Enter; -1 for other keys and an empty
// list. The cursor is the chosen row; without a choice it stands above the
// first row, so that Up, Down, PgUp, a blank and Enter choose the first
// row. A key that cannot move it (Up on the first row) chooses that row.
int ListKeyTarget(const Control& list, int key);

// The operations a user performs on a form, with the rules above. Each one
// fires its events through the form's handler in the order given here (an
// exception from the handler leaves the operation at once). An operation on
// a control that is not usable, or that cannot do what is asked, is refused:
// it returns false and changes and fires nothing.
//
// These are the input rules the program runs: the window (window/fc_view.h)
// hands every key, hot key and click of the user to them and then draws the
// record; tests call them through tests/unit/scripted_ui.h. Changes the
// logic makes to the record itself fire no events; logic that changes the
// text of a focused text box sets its caret too (selStart, selLength).
namespace user {

// Moves the focus to control: LostFocus of the control that had it, then
// GotFocus of the new one; a single-line text box that gets the focus has
// its whole text selected (selStart 0, selLength its length in characters),
// so that the next character typed replaces it; a list's search ends on
// both. Focusing the focused control does nothing (and succeeds).
bool Focus(Form& form, Control& control);
// Tab / Shift+Tab: the next (previous) tab stop in tab order, round.
bool Tab(Form& form, bool back = false);
// A click (or its hot key, or Enter/Space on it): focuses the control when
// it is a tab stop, then
// - Button: Click;
// - CheckBox: value toggles, Click;
// - OptionButton: value 1, the others of its group 0, Click; choosing the
//   chosen one again changes nothing and fires nothing;
// - TextBox, ListBox, DropDown: the focus only.
// Frames and labels take no click (refused).
bool Click(Form& form, Control& control);
// Enter or a double click in a list box: DblClick.
bool DblClick(Form& form, Control& control);
// The user picks item index of a ListBox or DropDown (with the mouse, or
// in the drop-down's list window): focus, listIndex, then Click when it
// changed; a list's search ends.
bool Choose(Form& form, Control& control, int index);
// The KeyPress handler alone: returns the key it left (0 = swallowed); 0
// without firing when the control is not usable.
int KeyPress(Form& form, Control& control, int key);
// What a key does on the focused control.
// - Tab and kKeyBackTab move the focus (Tab).
// - The control's own keys go to it at once: IsControlKey, and in a
//   multi-line box Up and Down (its scroll keys, which the view carries out:
//   it scrolls and keeps topIndex). Every other key goes to KeyPress first,
//   and a key it leaves to the control.
// - An arrow the control does not take moves the focus as Tab does (Right
//   and Down forward, Left and Up back). A list box takes all four, a
//   drop-down list Up and Down, a single-line text box Left and Right.
// - Button: Enter or a blank clicks it. Check and option box: a blank.
// - List box: the highlighted row is the chosen row, and without a choice
//   no row is highlighted: Up, Down, Home, End, PgUp and PgDn choose the
//   row they move to (ListKeyTarget), a blank and Enter the row the cursor
//   is on (the first without a choice), then Enter is DblClick. Characters
//   search a list with letterSearch: the first item (in list order, either
//   case) that starts with the characters typed since the last other key
//   is chosen (a blank counts once the search has begun; Backspace takes
//   the last one back; Escape and every other key end it); a first
//   character that starts no item is a hot key, a later one is dropped.
//   In a list without letterSearch every character is a hot key.
// - Drop-down list: Up, Down, Home, End, PgUp and PgDn choose (PgUp and
//   PgDn by five; Down without a choice chooses the first), a character the
//   next item starting with it; in an empty list a character is a hot key.
// - Single-line text box: characters and Backspace and Del edit (the
//   selection is replaced or erased, else the character before or at the
//   caret; maxLength and readOnly hold) and fire Change; Left/Right/Home/End
//   move the caret (after select-all it stands at the end).
// - A character that the control does not take (a button, a check or option
//   box, a multi-line box) is then a hot key (HotKey).
// - Escape, left by the KeyPress handler, fires Click of the form's usable
//   cancel button (Control::cancel), wherever the focus is; the focus stays.
// With no control focused, a character is a hot key, Escape the cancel
// button, and any other key is refused.
bool Key(Form& form, int key);
// A hot key: Alt+letter anywhere, or the plain letter where the focused
// control does not take it. The first usable control (in table order) whose
// caption marks that letter (base/text.h ParseCaption, either case) acts: a
// button, check or option box as by Click, a frame focuses its first tab
// stop, a label the first tab stop after its own tab number. Refused when
// no usable control has that hot key.
bool HotKey(Form& form, char32_t letter);
// Focuses a single-line text box and types utf8 into it, character by
// character as Key does (for tests and fuzzers: the window hands each typed
// character to Key).
bool Type(Form& form, Control& control, const std::string& utf8);
// An edit of a single-line text box as a whole (Key's editing ends here):
// the text is now utf8 with the caret at character caret; fires Change when
// the text changed.
bool Edited(Form& form, Control& control, const std::string& utf8, int caret);

}  // namespace user

// What the window does after every handler (and after Load) in the window
// that has the keyboard, and for a window that comes on screen or gets the
// keyboard: a focus the logic asked for (form.focus) moves there if the
// control can take it, with the events of user::Focus; a request for a
// control that cannot is dropped; no focus yet, or a focused control that
// is no longer usable, moves the focus to the first tab stop.
void SettleFocus(Form& form);

// The toolkit as the logic sees it.
class Ui {
 public:
  virtual ~Ui() = default;

  // The modal message box. Text lines are separated by CR, LF or CR LF.
  virtual int ShowMessage(const std::string& text, int style, const std::string& title) = 0;

  // A message box that asks nothing (its answer is not wanted): shown once
  // the keys the user has typed already are handled, so that the rest of a
  // paste still goes where it was pasted; at once when none wait. The same
  // note asked for twice meanwhile is shown once.
  virtual void ShowNote(const std::string& text, int style, const std::string& title) {
    ShowMessage(text, style, title);
  }

  // Shows the form modally: fires Load, then delivers events until a
  // handler calls form.Unload(), then fires Unload and returns.
  virtual void ShowModal(Form& form) = 0;

  // Shows the form without blocking; it stays on screen, beside the
  // current window, until the logic calls form.Unload() and Update(form),
  // or CloseModeless(form).
  virtual void ShowModeless(Form& form) = 0;
  virtual void CloseModeless(Form& form) = 0;

  // Mirrors the form's state to the screen now, also while the logic works
  // synchronously without returning to the event loop.
  virtual void Update(Form& form) = 0;

  // Runs the main window until EndProgram.
  virtual void RunMain(Form& form) = 0;
};

}  // namespace varno::ui
