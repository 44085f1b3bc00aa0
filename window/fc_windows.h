// The window stack and the event loops: the Ui the logic talks to. Every
// open form has a view (fc_view.h), the last one on top; RunMain and
// ShowModal run the toolkit's loop, ShowModeless returns at once. A handler's
// exception ends every loop and leaves the Ui call that ran it.
#pragma once

#include <final/final.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/program_end.h"
#include "window/fc_terminal.h"
#include "window/fc_view.h"
#include "ui/forms.h"

namespace varno::ui::fc {

class FcUi final : public Ui {
 public:
  FcUi(int argc, char* argv[]);
  ~FcUi() override;

  int ShowMessage(const std::string& text, int style, const std::string& title) override;
  void ShowNote(const std::string& text, int style, const std::string& title) override;
  void ShowModal(Form& form) override;
  void ShowModeless(Form& form) override;
  void CloseModeless(Form& form) override;
  void Update(Form& form) override;
  void RunMain(Form& form) override;

  // Runs one handler call with everything the binding owes it: exceptions
  // caught and kept for the caller of the event loop, the forms mirrored
  // afterwards.
  void Fire(FormView& view, Control* control, Event ev, int& key) {
    Run(view, [&] { view.form().Fire(control, ev, key); });
    if (Pending()) key = 0;
  }
  // Runs one user operation (ui/forms.h) or handler call the same way;
  // nothing runs for a closed view.
  template <typename Op>
  void Run(FormView& view, Op&& op) {
    if (Pending() || !view.Live()) return;
    ++view.busy;
    Guarded(op);
    --view.busy;
    if (!Pending()) AfterHandler();
  }
  // Runs op; an exception it throws is kept for the caller of the event
  // loop, and the loops end.
  template <typename Op>
  void Guarded(Op&& op) {
    try {
      op();
    } catch (const ProgramEnd& e) {
      end_ = e;
      Quit();
    } catch (...) {
      error_ = std::current_exception();
      Quit();
    }
  }
  bool Pending() const { return end_.has_value() || error_ != nullptr; }
  // Fewer than kFullRows rows (fc_terminal.h): the windows are placed for
  // them (PlaceWindow).
  bool Compact() const { return compact_; }
  // Where the program's screen of 80 x 25 (or 24) cells stands in the
  // terminal: in the middle of a larger one (ScreenOrigin), 0, 0 otherwise.
  int OriginColumn() const { return originColumn_; }
  int OriginRow() const { return originRow_; }
  // The terminal has this size now (and is large enough): the windows are
  // placed again when that changes the placement; the toolkit redraws them
  // afterwards.
  void ScreenSize(int columns, int rows);
  // The application object takes one child only (the main window); every
  // other window is a child of the main window, or of the window beneath.
  finalcut::FWidget* ParentWindow();
  void OnLoopPass();
  // Whether the event loop may sleep after this pass, and a number that
  // changes whenever a window opens, closes or is hidden.
  bool MayWait() const;
  unsigned long WindowState() const;
  void AfterHandler();
  // A modal window the binding opens for itself inside an event: anything
  // the logic threw meanwhile stays pending for the loop's caller.
  void RunPopup(Form& form) {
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
    if (Pending()) Quit();
  }

 private:
  class App;
  std::vector<std::string> argStore_;
  std::vector<char*> argv_;
  int argc_ = 0;
  std::unique_ptr<App> app_;
  std::vector<std::unique_ptr<FormView>> views_;
  std::vector<std::unique_ptr<FormView>> closed_;
  std::optional<ProgramEnd> end_;
  std::exception_ptr error_;
  // Counts the windows hidden or ended (each may end an event loop).
  unsigned long windowChanges_ = 0;
  bool compact_ = false;
  int originColumn_ = 0, originRow_ = 0;
  // Notes that wait for the keys typed before them (ShowNote).
  struct Note {
    std::string text, title;
    int style;
  };
  std::vector<Note> notes_;
  void ShowNotes();

  FormView* ViewOf(const Form& form);
  // A new view on top of the stack for form, built, mirrored, Load fired.
  FormView* OpenView(Form& form, bool isMain, bool modal);
  std::unique_ptr<FormView> Detach(FormView* v);
  // Destroys a view; first the views whose windows are children of its
  // window (the toolkit would delete those windows with it).
  void Dispose(std::unique_ptr<FormView> v);
  void Quit();
  void RethrowPending();
  void ActivateTop();
  // The view whose window has the keyboard, if any.
  FormView* ActiveView();
  // Gives the keyboard back to v if it is still open and shown, else to
  // the top window.
  void ReturnKeyboard(FormView* v);
  void ActivateWindow(FormView* v);
  void CloseView(FormView* v, bool fireUnload);

 public:
  // F6 / Shift+F6, or a click into another window: the keyboard goes to the
  // next (previous) window on screen, or to the one clicked, unless a modal
  // window is open (it keeps the keyboard). The main window stays beneath
  // the others; a modeless window comes to the top.
  void SwitchWindow(bool back);
  void ActivateView(FormView* v);
  bool ModalOpen() const;
};

class FcUi::App final : public finalcut::FApplication {
 public:
  App(const int& argc, char* argv[], FcUi* ui) : FApplication(argc, argv), ui_(ui) {}
  void Detach() { ui_ = nullptr; }

 protected:
  void processExternalUserEvent() override {
    if (!ui_) return;
    // While the note stands nobody sees the windows: what is typed or
    // clicked meanwhile is dropped before the toolkit reads it.
    if (tooSmall_) DiscardInput();
    ui_->OnLoopPass();
    if (!ui_->MayWait()) return;
    // What this pass changed after the toolkit's own screen update (a
    // window closed, the focus mirrored) goes out before the loop sleeps.
    forceTerminalUpdate();
    WaitForWork(ui_->WindowState());
    if (tooSmall_) DiscardInput();
  }
  // Below 80 x 24 the windows keep their size and the screen is held; a
  // note says why until the terminal is large enough again. Between 24 and
  // 25 rows the windows are placed anew.
  void onResize(finalcut::FResizeEvent* ev) override;

 private:
  FcUi* ui_;
  bool tooSmall_ = false;
};

}  // namespace varno::ui::fc
