#include "window/fc_windows.h"

#include <clocale>
#include <cstdlib>

#include "window/fc_charset.h"
#include "window/fc_terminal.h"
#include "window/fc_theme.h"
#include "window/fc_ui.h"
#include "ui/message_box.h"
#include "base/program_end.h"
#include "platform/linux_machine.h"

namespace varno::ui::fc {

using finalcut::FWidget;

FcUi::FcUi(int argc, char* argv[]) {
  // The toolkit sees our program name and our choice of its options only.
  argStore_.push_back(argc > 0 && argv && argv[0] ? argv[0] : "varno");
  for (auto& s : argStore_) argv_.push_back(s.data());
  argv_.push_back(nullptr);
  argc_ = static_cast<int>(argStore_.size());
  // The toolkit puts its own handlers in while it sets the terminal up
  // (they abort the program); the three end signals wait meanwhile and
  // then reach the program's handler.
  EndSignalsHeld held;
  if (int columns = 0, rows = 0; TerminalSize(columns, rows)) {
    compact_ = fc::Compact(rows);
    ScreenOrigin(columns, rows, originColumn_, originRow_);
  }
  PrepareTerminal();
  app_ = std::make_unique<App>(argc_, argv_.data(), this);
  // The toolkit has set every locale category from the environment; the
  // program writes and reads its numbers the C way (main()).
  std::setlocale(LC_NUMERIC, "C");
  finalcut::FVTerm::setNonBlockingRead();
  ConfigureToolkit();
  UseVarnoTheme();
}

FcUi::~FcUi() {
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
  // Giving the terminal back, the toolkit resets the signals to their
  // default actions: the program's handler is put back after it.
  EndSignalsHeld held;
  app_.reset();
  RestoreTitle();
}

void FcUi::ScreenSize(int columns, int rows) {
  int column = 0, row = 0;
  ScreenOrigin(columns, rows, column, row);
  if (fc::Compact(rows) == compact_ && column == originColumn_ && row == originRow_) return;
  compact_ = fc::Compact(rows);
  originColumn_ = column;
  originRow_ = row;
  for (auto& v : views_) v->Mirror();
}

void FcUi::Dispose(std::unique_ptr<FormView> v) {
  if (!v) return;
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
    if (v->Shows(form)) return v.get();
  return nullptr;
}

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
  // The window that has the keyboard settles its form's focus (the events
  // of that may run more of the logic); then every open form is mirrored.
  if (FormView* active = ActiveView()) active->SettleRecord();
  if (Pending()) return;
  std::vector<FormView*> snapshot;
  for (auto& v : views_) snapshot.push_back(v.get());
  for (FormView* v : snapshot) {
    v->Mirror();
    if (v->Live() && v->form().unloaded) {
      if (v->inModalLoop) {
        if (!v->endRequested) {
          v->endRequested = true;
          ++windowChanges_;
          v->dlg->EndModal();
        }
      } else if (!v->isMain && !v->modalView && v->busy == 0) {
        CloseView(v, true);
      }
    }
  }
}

void FcUi::CloseView(FormView* v, bool fireUnload) {
  auto keep = Detach(v);
  if (!keep) return;
  if (fireUnload) Guarded([&] { keep->form().Fire(nullptr, Event::Unload); });
  ++windowChanges_;
  keep->dlg->hide();
  keep->Close();  // the logic may free the record now
  // The toolkit may still be inside one of the window's widgets (a handler
  // of this window closed it): the next loop pass destroys the window.
  closed_.push_back(std::move(keep));
  ActivateTop();
}

bool FcUi::ModalOpen() const {
  for (const auto& v : views_)
    if (v->modalView) return true;
  return false;
}

void FcUi::ActivateView(FormView* v) {
  if (!v || !v->dlg || !v->dlg->isShown() || v->dlg->isWindowActive()) return;
  FormView* was = nullptr;
  for (auto& o : views_)
    if (o->dlg && o->dlg->isWindowActive()) was = o.get();
  v->dlg->activateDialog();
  if (!v->isMain) v->dlg->raiseWindow();
  if (was) was->dlg->redraw();  // its title bar goes grey
  v->Settle();  // a focus asked for while another window had the keyboard
  if (!v->Live()) return;
  v->dlg->redraw();
  v->Flush();
}

void FcUi::SwitchWindow(bool back) {
  if (ModalOpen()) return;
  std::vector<FormView*> windows;
  for (auto& v : views_)
    if (v->dlg && v->dlg->isShown()) windows.push_back(v.get());
  const int n = static_cast<int>(windows.size());
  if (n < 2) return;
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (windows[i]->dlg->isWindowActive()) at = i;
  ActivateView(windows[(at + (back ? n - 1 : 1)) % n]);
}

void FcUi::ActivateTop() {
  if (views_.empty()) return;
  ActivateWindow(views_.back().get());
}

void FcUi::ActivateWindow(FormView* v) {
  if (!v->dlg || !v->dlg->isShown()) return;
  v->dlg->activateDialog();
  // The main window stays beneath the others.
  if (v->isMain)
    v->dlg->lowerWindow();
  else
    v->dlg->raiseWindow();
  v->Settle();  // a focus asked for while another window was on top
  if (!v->Live()) return;
  v->dlg->redraw();
  v->Flush();
}

FormView* FcUi::ActiveView() {
  for (auto& v : views_)
    if (v->dlg && v->dlg->isShown() && v->dlg->isWindowActive()) return v.get();
  return nullptr;
}

void FcUi::ReturnKeyboard(FormView* v) {
  for (auto& o : views_)
    if (o.get() == v && v->dlg && v->dlg->isShown()) {
      for (auto& other : views_)  // the title bar of the window on top goes grey
        if (other.get() != v && other->dlg && other->dlg->isShown()) other->dlg->redraw();
      ActivateWindow(v);
      return;
    }
  ActivateTop();
}

void FcUi::OnLoopPass() {
  for (size_t i = 0; i < closed_.size();) {
    if (closed_[i]->busy == 0) {
      auto v = std::move(closed_[i]);
      closed_.erase(closed_.begin() + static_cast<long>(i));
      Dispose(std::move(v));
      i = 0;
    } else {
      ++i;
    }
  }
  if (FormView* active = ActiveView()) active->FollowToolkitFocus();
  // SIGTERM, SIGHUP, SIGINT: noted by the handler, acted on here, so that
  // work in progress (a disk or floppy write) has ended.
  if (const int sig = PendingSignal(); sig != 0 && !Pending()) {
    end_ = ProgramEnd{128 + sig};
    Quit();
  }
  ShowNotes();
}

void FcUi::ShowNote(const std::string& text, int style, const std::string& title) {
  if (!TypedAhead()) {
    ShowMessage(text, style, title);
    return;
  }
  for (const Note& n : notes_)
    if (n.text == text && n.title == title) return;
  notes_.push_back({text, title, style});
}

void FcUi::ShowNotes() {
  if (notes_.empty() || Pending() || TypedAhead()) return;
  std::vector<Note> notes;
  notes.swap(notes_);
  for (const Note& n : notes) {
    Guarded([&] { ShowMessage(n.text, n.style, n.title); });
    if (Pending()) return;
  }
}

bool FcUi::MayWait() const { return !Pending() && !finalcut::FApplication::isQuit(); }

unsigned long FcUi::WindowState() const {
  return views_.size() * 1000UL + closed_.size() + windowChanges_;
}

void FcUi::App::onResize(finalcut::FResizeEvent* ev) {
  int columns = 0, rows = 0;
  if (TerminalSize(columns, rows) && TooSmall(columns, rows)) {
    if (!tooSmall_) setTerminalUpdates(TerminalUpdate::Stop);
    tooSmall_ = true;
    ShowTooSmallNote(columns, rows);
    ev->accept();
    return;
  }
  const bool wasSmall = tooSmall_;
  if (wasSmall) DiscardInput();  // typed before the terminal grew
  tooSmall_ = false;
  if (wasSmall) {
    setTerminalUpdates(TerminalUpdate::Start);
    // The note covered the whole screen behind the toolkit's back, and the
    // 0.9 series writes only the cells that differ from what it believes is
    // on the terminal: the terminal is cleared through the toolkit (the
    // desktop in the terminal's own colours), so that it knows the screen
    // blank and the redraw below writes every window whole.
    setNormal();
    clearArea(getVirtualDesktop());
  }
  if (ui_) ui_->ScreenSize(columns, rows);
  ForgetShownScreen();  // the terminal rearranges its cells on a new size
  FApplication::onResize(ev);
  if (wasSmall) putVTerm();  // every cell again (the 0.8 series)
}

FormView* FcUi::OpenView(Form& form, bool isMain, bool modal) {
  auto owned = std::make_unique<FormView>(*this, form, isMain);
  FormView* v = owned.get();
  v->modalView = modal;
  views_.push_back(std::move(owned));
  v->Build();
  if (!isMain) form.unloaded = false;
  v->Mirror();
  int key = 0;
  Fire(*v, nullptr, Event::Load, key);
  return v;
}

void FcUi::RunMain(Form& form) {
  if (Pending()) RethrowPending();
  // A signal that came before the window: nothing is opened.
  if (const int sig = PendingSignal(); sig != 0) throw ProgramEnd{128 + sig};
  FormView* v = OpenView(form, true, false);
  if (!Pending()) {
    v->Mirror();
    // Shown by the Load already (Update): only what changed since is sent.
    if (!v->dlg->isShown()) v->ShowWindow();
    v->Settle();  // also when Load showed the window (Update) and asked for a focus after
    v->Flush();
    if (!Pending()) app_->exec();
  }
  auto keep = Detach(v);
  if (keep) {
    ++windowChanges_;
    ++windowChanges_;
  keep->dlg->hide();
    keep->Close();
  }
  Dispose(std::move(keep));
  // However the window ended (the loop, or a start word such as
  // "/FASTINST" that ran to its end and ended the program), a signal that
  // came meanwhile decides the code.
  if (const int sig = PendingSignal(); sig != 0 && !error_) end_ = ProgramEnd{128 + sig};
  RethrowPending();
}

void FcUi::ShowModal(Form& form) {
  if (Pending()) RethrowPending();
  // When the box closes, the keyboard goes back where it was.
  FormView* before = ActiveView();
  FormView* v = OpenView(form, false, true);
  if (!Pending() && !form.unloaded) {
    v->Mirror();
    v->dlg->setModal();
    v->ShowWindow();
    if (!Pending() && !form.unloaded) {
      v->inModalLoop = true;
      v->dlg->exec();
      v->inModalLoop = false;
    }
  }
  if (!Pending()) {
    int key = 0;
    Fire(*v, nullptr, Event::Unload, key);
  }
  auto keep = Detach(v);
  if (keep) {
    if (keep->dlg->isModal()) keep->dlg->unsetModal();
    ++windowChanges_;
    ++windowChanges_;
  keep->dlg->hide();
    keep->Close();
  }
  Dispose(std::move(keep));
  ReturnKeyboard(before);
  RethrowPending();
}

void FcUi::ShowModeless(Form& form) {
  if (Pending()) RethrowPending();
  if (FormView* open = ViewOf(form)) {
    // Shown again while it is open: refilled, and it takes the keyboard.
    Update(form);
    ActivateView(open);
    return;
  }
  FormView* v = OpenView(form, false, false);
  if (Pending()) {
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
  v->Mirror();
  if (!v->dlg->isShown()) v->ShowWindow();
  v->Flush();
}

FWidget* FcUi::ParentWindow() {
  for (auto& v : views_)
    if (v->isMain && v->dlg) return v->dlg;
  for (auto it = views_.rbegin(); it != views_.rend(); ++it)
    if ((*it)->dlg) return (*it)->dlg;
  return app_.get();
}

// The message box: a form like any other (ui/message_box.h).
int FcUi::ShowMessage(const std::string& text, int style, const std::string& title) {
  // Sized for the text as the terminal shows it (plain forms are longer).
  const auto shown = [](const std::string& t) { return txt::Encode(ForTerminal(txt::Decode(t)).text); };
  Form box = MakeMessageBox(shown(text), style, title.empty() ? title : shown(title),
                            compact_ ? kMinRows : kFullRows);
  ShowModal(box);
  return box.result;
}

}  // namespace varno::ui::fc

namespace varno::ui {

std::unique_ptr<Ui> MakeFinalCutUi(int argc, char* argv[]) {
  return std::make_unique<fc::FcUi>(argc, argv);
}

}  // namespace varno::ui

// The module's entry points (the program loads the binding with dlopen).
extern "C" varno::ui::Ui* VarnoMakeUi(int argc, char* argv[]) {
  return varno::ui::MakeFinalCutUi(argc, argv).release();
}

extern "C" void VarnoCheckTerminal(std::string* problem) { *problem = varno::ui::CheckTerminal(); }

extern "C" int VarnoWaitForRoom() { return varno::ui::WaitForRoom(); }
