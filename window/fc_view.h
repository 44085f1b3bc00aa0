// The view of one form: its window, one widget per control built from the
// control table, the record mirrored onto them after every handler, and the
// user's input handed to the input rules of ui/forms.h (the user
// operations). The record decides the focus: after every handler the window
// that has the keyboard settles it (SettleFocus) and puts the toolkit's
// focus where the record has it.
//
// A view never touches its form record after it is closed (FcUi::CloseView
// calls Close): the logic may free the record as soon as CloseModeless or
// ShowModal has returned, even while the view itself lives on until the
// toolkit has left the widget that is handling the current event.
#pragma once

#include <final/final.h>

#include <string>
#include <vector>

#include "ui/forms.h"

namespace varno::ui::fc {

class FcUi;

class FormView {
 public:
  FormView(FcUi& ui, Form& form, bool isMain);
  ~FormView();
  FormView(const FormView&) = delete;
  FormView& operator=(const FormView&) = delete;

  // The record; only while Live().
  Form& form() const { return *form_; }
  bool Live() const { return form_ != nullptr; }
  bool Shows(const Form& f) const { return form_ == &f; }
  // Lets go of the record: from now on the view ignores all input.
  void Close() { form_ = nullptr; }

  FcUi& ui;
  bool isMain;
  bool mirroring = false;
  bool inModalLoop = false;
  bool modalView = false;  // opened by ShowModal: closed by it alone
  bool endRequested = false;
  int busy = 0;

  class Dialog;
  Dialog* dlg = nullptr;

  void Build();
  void Mirror();
  // For a window that comes on screen or gets the keyboard: the record's
  // focus settled (SettleFocus, its events through the logic), the forms
  // mirrored, the toolkit's focus where the record has it.
  void Settle();
  // SettleFocus alone, its events through the logic (once at a time).
  void SettleRecord();
  // The toolkit's focus where the record has it (form.focused).
  void ShowFocus();
  // Once per pass of the event loop, in the window that has the keyboard:
  // a control the toolkit focused by itself (a click on the scroll bar of a
  // list box focuses the list) gets the focus by the input rules.
  void FollowToolkitFocus();
  // Puts the window on screen (once) with its focus placed, or redraws it.
  void ShowWindow();
  void Flush();

  // A key on the window (from its focused widget, or from the window when
  // no control has the focus): Alt+letter to user::HotKey, a key of the
  // input rules (KeyCode) to user::Key, then accepted; any other key is
  // left to the window.
  void OnKey(finalcut::FKeyEvent* ev);
  // Called by the widgets (fc_widgets.cpp) for the mouse; idx is the
  // control's index in the form's table.
  void OnClick(int idx);  // a button released, a check or option box clicked
  void OnFocus(int idx);  // a mouse button went down on a control
  // Ctrl+C and F10 in the main window: the program's leave button
  // ("Been&den") as if clicked, with whatever question it asks; F1 there:
  // its help button ("&Hilfe").
  void LeaveByKey() { ClickButtonByKey(U"Beenden"); }
  void HelpByKey() { ClickButtonByKey(U"Hilfe"); }
  void OnDblClick(int idx);
  // The user picked item index of a list (a click, the wheel) or of a
  // drop-down's list window; shown: the widget shows it already.
  void OnChoose(int idx, int index, bool shown);
  // A multi-line box scrolled by its own keys or the wheel.
  void OnTopIndex(int idx, int top);
  // Every click into the window comes here first: a window without the
  // keyboard takes it (unless a modal window is open).
  void TakeMouse();

 private:
  struct Item {
    finalcut::FWidget* w = nullptr;
    Control shown;
    bool effEnabled = true, effVisible = true;
    bool fresh = true;
    bool stale = false;  // changed while invisible: not yet on the widget
  };
  Form* form_;
  std::vector<Item> items;
  bool settling_ = false;
  std::string shownCaption;
  std::string shownTitle;  // the caption in the terminal's title ("" none)
  int shownTop = -1, shownLeft = -1, shownW = -1, shownH = -1;
  int shownColumn = -1, shownRow = -1;  // the screen's origin (FcUi::OriginColumn)

  int IndexOf(const Control* c) const;
  // The button whose caption reads caption (markers dropped), clicked as
  // the user would: nothing when it cannot take a click now.
  void ClickButtonByKey(const std::u32string& caption);
  finalcut::FPoint Origin(const Control& c) const;
  bool CanFocus(int idx) const;
  void MirrorControl(int idx);
  // Gives widget idx the toolkit's focus.
  void FocusWidget(int idx);
};

// The window of a form: a title bar as its top row, then a one-cell border;
// the form's controls sit inside that border (the toolkit would add a second
// top row, which costs the main window its 23rd row). Without its caption
// row (the main window on 24 rows) the window's first row is its top border
// and the controls stand one row higher.
class FormView::Dialog final : public finalcut::FDialog {
 public:
  Dialog(finalcut::FWidget* parent, FormView* view);
  void Flush() { forceTerminalUpdate(); }
  void EndModal() { done(ResultCode::Accept); }
  void ShowCaptionRow(bool shown);

 protected:
  void draw() override;
  void onKeyPress(finalcut::FKeyEvent* ev) override;
  void onMouseDown(finalcut::FMouseEvent* ev) override;
  void onClose(finalcut::FCloseEvent* ev) override { ev->ignore(); }
  // The toolkit draws the title bar again when the window gets or loses
  // the keyboard; without a caption row the top border goes back over it.
  void onWindowActive(finalcut::FEvent* ev) override;
  void onWindowInactive(finalcut::FEvent* ev) override;

 private:
  void drawBorder() override;
  void drawTopBorder();
  FormView* view_;
  bool captionRow_ = true;
};

// Where a form's window stands on the screen: as laid out on 25 rows or
// more; on fewer (compact) the main window without its caption row, a
// centred window in the middle of kMinRows rows, any other one row higher
// (not above the top).
struct Placement {
  int top, left, height, width;
  bool captionRow;
  bool operator==(const Placement&) const = default;
};
Placement PlaceWindow(const Form& form, bool isMain, bool compact);

}  // namespace varno::ui::fc
