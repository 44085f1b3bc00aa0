// A sample program for the toolkit binding: one main window with every kind
// of control, a modal dialog, the message boxes, a notice window during a
// busy loop. Every event and the final state go to a log file, which the
// tmux tests read beside the screen.
//
//   varno_ui_demo LOGFILE [early|loadbox|loadend|noticeend|rules|windows]
//
// early:   a message box before the main window exists (a fatal box at start)
// loadend: during Load the main window is shown with Update, a stop box is
//          answered, and the handler ends the program (code 5); loadbox:
//          the same without Update
// noticeend: "&Hinweis" ends the program at step 3 with the notice open (6)
// rules:   the form of the input-rules table (demo_form.h)
// windows: w opens a modeless window "Hilfe" beside the main window
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <thread>

#include "dialogs/text_utils.h"
#include "platform/machine.h"
#include "window/fc_ui.h"
#include "ui/forms.h"

#include "demo_form.h"
#include "base/program_end.h"

using namespace varno::ui;
using varno::CenterForm;
using varno::test::EventName;

namespace {

std::ofstream logFile;

void Log(const std::string& line) {
  logFile << line << '\n';
  logFile.flush();
}

void DumpState(const Form& f) {
  for (const Control& c : f.controls) {
    std::string line = "state " + c.Key() + " text=" + c.text + " value=" + std::to_string(c.value) +
                       " listIndex=" + std::to_string(c.listIndex);
    if (!c.items.empty()) {
      line += " items=";
      for (size_t i = 0; i < c.items.size(); ++i) line += (i ? "|" : "") + c.items[i];
    }
    Log(line);
  }
  Log("state focus=" + f.focus);
}

void RunDialog(Ui& ui) {
  Form d;
  d.name = "Probe";
  d.caption = "Probedialog";
  d.width = 40;
  d.height = 12;
  d.top = 2;
  d.left = 16;
  d.controls = {
      MakeControl("Frage", -1, Kind::Label, "", 0, 1, 1, 34, -1, "Wert eingeben:"),
      MakeControl("Eingabe", -1, Kind::TextBox, "", 1, 1, 3, 34, 0, "42"),
      MakeControl("Merken", -1, Kind::CheckBox, "", 4, 1, 1, 20, 1, "&Merken"),
      MakeControl("Btn", 0, Kind::Button, "", 6, 24, 3, 10, 2, "&OK"),
      MakeControl("Btn", 1, Kind::Button, "", 6, 12, 3, 11, 3, "&Abbruch"),
      MakeControl("Btn", 2, Kind::Button, "", 6, 1, 3, 10, 4, "&Fehler"),
  };
  d.handler = [](Form& f, Control* c, Event ev, int& key) {
    std::string who = c ? c->Key() : "-";
    Log(std::string("dlg ") + EventName(ev) + " " + who +
        (ev == Event::KeyPress ? " key=" + std::to_string(key) : ""));
    if (ev == Event::Load) CenterForm(f);
    if (ev == Event::KeyPress && key == kKeyEnter && c && c->name == "Eingabe") {
      f.result = 1;
      f.Unload();
      key = 0;
    }
    if (ev == Event::KeyPress && key == kKeyEscape) {
      f.result = 2;
      f.Unload();
      key = 0;
    }
    if (ev == Event::Click && c && c->name == "Btn") {
      if (c->index == 2) throw varno::ProgramEnd{7};
      f.result = c->index == 0 ? 1 : 2;
      f.Unload();
    }
  };
  ui.ShowModal(d);
  Log("dialog result=" + std::to_string(d.result) + " text=" + d("Eingabe").text +
      " merken=" + std::to_string(d("Merken").value));
}

void RunMessages(Ui& ui) {
  struct Case {
    int style;
    std::string text;
  };
  const std::string cr = "\r";
  const Case cases[] = {
      {kOkOnly, "Stil 0: Zeile eins" + cr + "Zeile zwei\r\nZeile drei\nZeile vier"},
      {kOkCancel, "Stil 1: OK oder Abbrechen?"},
      {kYesNoCancel + kDefaultButton2, "Stil 3+256: Nein ist vorbelegt."},
      {kYesNoCancel, "Stil 3: Ja, Nein oder Abbrechen?"},
      {kYesNo, "Stil 4: Ja oder Nein?"},
      {kYesNo + kDefaultButton2, "Stil 4+256: Nein ist vorbelegt."},
      {kOkOnly + kCritical, "Stil 16: Ein schwerer Fehler & sein Ende."},
      {kOkOnly + kInformation, "Stil 64: Zur Information."},
  };
  for (const auto& c : cases) {
    int r = ui.ShowMessage(c.text, c.style, c.style == kOkOnly + kInformation ? "Auskunft" : kProgramTitle);
    Log("msg style=" + std::to_string(c.style) + " result=" + std::to_string(r));
  }
}

// A modeless window beside the main window ("windows" mode, key w): its
// hot key "&Gut" is also one of the main window's ("&Grün"), so the log
// shows which window has the keyboard.
Form& HelpWindow() {
  static Form h;
  h = Form{};
  h.name = "Hilfe";
  h.caption = "Hilfe";
  h.top = 12;
  h.left = 44;
  h.width = 30;
  h.height = 9;
  h.modal = false;
  h.controls = {
      MakeControl("HText", -1, Kind::Label, "", 0, 1, 1, 26, -1, "Ein Fenster daneben."),
      MakeControl("HBtn", 0, Kind::Button, "", 2, 1, 3, 12, 0, "&Gut"),
      MakeControl("HBtn", 1, Kind::Button, "", 2, 14, 3, 12, 1, "&Zu"),
  };
  h.handler = [](Form& f, Control* c, Event ev, int& key) {
    Log(std::string("help ") + EventName(ev) + " " + (c ? c->Key() : "-") +
        (ev == Event::KeyPress ? " key=" + std::to_string(key) : ""));
    if (ev == Event::Click && c && c->Key() == "HBtn(1)") f.Unload();
  };
  return h;
}

void RunNotice(Ui& ui, bool failAtStep3) {
  Form n;
  n.name = "Hinweis";
  n.caption = "Hinweis";
  n.width = 35;
  n.height = 6;
  n.modal = false;
  n.controls = {MakeControl("HwLbl", -1, Kind::Label, "", 1, 1, 2, 31, -1, "...")};
  CenterForm(n);
  ui.ShowModeless(n);
  Log("notice open");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  for (int k = 1; k <= 5; ++k) {
    n("HwLbl").text = "Schritt " + std::to_string(k) + " von 5";
    ui.Update(n);
    Log("notice " + std::to_string(k));
    if (failAtStep3 && k == 3) throw varno::ProgramEnd{6};  // a fatal error meanwhile
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  ui.CloseModeless(n);
  Log("notice closed");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fputs("usage: varno_ui_demo LOGFILE [early|loadbox|loadend|noticeend|rules|windows]\n", stderr);
    return 2;
  }
  std::string problem = CheckTerminal();
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  if (const int code = varno::ui::WaitForRoom(); code != 0) return code;
  logFile.open(argv[1], std::ios::app);
  const std::string mode = argc > 2 ? argv[2] : "";
  auto ui = MakeFinalCutUi(argc, argv);
  if (mode == "early") {
    int r = ui->ShowMessage("Noch kein Fenster.\rErst diese Meldung.", kOkCancel, kProgramTitle);
    Log("early result=" + std::to_string(r));
  }
  Form f = varno::test::MakeDemoForm(Log, mode == "rules");
  auto inner = f.handler;
  Ui* u = ui.get();
  f.handler = [inner, u, mode](Form& form, Control* c, Event ev, int& key) {
    inner(form, c, ev, key);
    if (ev == Event::Load && (mode == "loadend" || mode == "loadbox")) {
      if (mode == "loadend") u->Update(form);
      int r = u->ShowMessage("Fehler beim Start.", kOkOnly + kCritical, kProgramTitle);
      Log("loadend result=" + std::to_string(r));
      throw varno::ProgramEnd{5};
    }
    if (mode == "windows" && ev == Event::KeyPress && key == 'w') {
      key = 0;
      u->ShowModeless(HelpWindow());
      return;
    }
    if (ev != Event::Click || !c || c->name != "Btn") return;
    switch (c->index) {
      case 0: RunDialog(*u); break;
      case 1: RunMessages(*u); break;
      case 3: RunNotice(*u, mode == "noticeend"); break;
      case 5:
        DumpState(form);
        throw varno::ProgramEnd{3};
      default: break;
    }
    form("Zeile").text = "Zuletzt: " + c->Key();
  };
  int code = 0;
  try {
    ui->RunMain(f);
    Log("RunMain returned");
  } catch (const varno::ProgramEnd& e) {
    code = e.code;
  } catch (const std::exception& e) {
    ui.reset();
    Log(std::string("exception: ") + e.what());
    std::fprintf(stderr, "varno_ui_demo: %s\n", e.what());
    return 1;
  }
  ui.reset();
  Log("exit code=" + std::to_string(code));
  return code;
}
