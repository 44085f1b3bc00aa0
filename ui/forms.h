// The program's side of the forms toolkit: a form is a plain record of its
// controls' state plus one event handler; the logic changes the record, the
// view mirrors it. Nothing here includes the toolkit, so every dialog can be
// driven by a test without a terminal (the view lives in ui/fc_*.cpp).
//
// Texts are UTF-8. Captions mark their hot key with "&" (only the first "&"
// counts; "&&" is a literal ampersand). Line breaks inside texts are CR
// (LineBreak), LF, or CR LF.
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
  int maxLength = 0;       // TextBox, 0 = unlimited
  int value = 0;           // CheckBox, OptionButton
  std::vector<std::string> items;  // ListBox, DropDown
  int listIndex = -1;      // ListBox, DropDown: selected item, -1 = none
  int selStart = 0, selLength = 0;  // TextBox selection
  int topIndex = 0;        // ListBox / multi-line TextBox: first visible row or line

  // "Btn(3)" or "Status".
  std::string Key() const;
  int ListCount() const { return static_cast<int>(items.size()); }
  // Adds an item; a sorted list puts it at its place (after equal items).
  void AddItem(const std::string& item);
  void RemoveItem(int i);
  void Clear();
};

// A control as a row of a layout table: name and index, kind, container,
// top, left, height, width, tab stop, caption or text.
Control MakeControl(const std::string& name, int index, Kind kind, const std::string& container,
                    int top, int left, int height, int width, int tab, const std::string& text);

enum class Event { Load, Click, DblClick, Change, GotFocus, LostFocus, KeyPress, Unload };

struct Form {
  std::string name;     // e.g. "MainForm"
  std::string caption;
  int top = 0, left = 0, height = 25, width = 80;
  bool modal = true;
  std::vector<Control> controls;

  // Key of the control that has the focus, or that is to get it next time
  // the view mirrors the form ("" = the view's choice: first tab stop).
  std::string focus;
  // Set by Unload(); a modal loop returns, a modeless window disappears.
  bool unloaded = false;
  // Free for the logic: the result a dialog hands to its caller.
  int result = 0;

  // The one handler of the form: control is nullptr for form events (Load,
  // Unload). For KeyPress, key is the key code and may be set to 0.
  std::function<void(Form& form, Control* control, Event event, int& key)> handler;

  Control& operator()(const std::string& controlName, int index = -1);
  const Control& operator()(const std::string& controlName, int index = -1) const;
  Control* Find(const std::string& key);
  void SetFocus(const std::string& controlName, int index = -1);
  void Unload() { unloaded = true; }

  // Dispatches an event to the handler (no-op without a handler).
  void Fire(Control* control, Event event, int& key);
  void Fire(Control* control, Event event) {
    int key = 0;
    Fire(control, event, key);
  }
};

// The toolkit as the logic sees it.
class Ui {
 public:
  virtual ~Ui() = default;

  // The modal message box. Text lines are separated by CR, LF or CR LF.
  virtual int ShowMessage(const std::string& text, int style, const std::string& title) = 0;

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
