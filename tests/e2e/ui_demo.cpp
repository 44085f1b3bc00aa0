// A sample program for the toolkit binding: one main window with every kind
// of control, a modal dialog, the message boxes, a notice window during a
// busy loop. Every event and the final state go to a log file, which the
// tmux tests read beside the screen.
//
//   varno_ui_demo LOGFILE [early|loadbox|loadend|noticeend]
//
// early:   a message box before the main window exists (a fatal box at start)
// loadend: during Load the main window is shown with Update, a stop box is
//          answered, and the handler ends the program (code 5); loadbox:
//          the same without Update
// noticeend: "&Hinweis" ends the program at step 3 with the notice open (6)
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <thread>

#include "install/machine.h"
#include "ui/fc_ui.h"
#include "ui/forms.h"

using namespace varno::ui;

namespace {

std::ofstream logFile;

void Log(const std::string& line) {
  logFile << line << '\n';
  logFile.flush();
}

const char* EventName(Event e) {
  switch (e) {
    case Event::Load: return "Load";
    case Event::Click: return "Click";
    case Event::DblClick: return "DblClick";
    case Event::Change: return "Change";
    case Event::GotFocus: return "GotFocus";
    case Event::LostFocus: return "LostFocus";
    case Event::KeyPress: return "KeyPress";
    case Event::Unload: return "Unload";
  }
  return "?";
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

void CenterForm(Form& f) {
  f.left = (80 - f.width) / 2;
  f.top = (25 - f.height) / 2;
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

Form MainDemo() {
  Form f;
  f.name = "DemoForm";
  f.caption = "VARNO 6.3";
  Control note = MakeControl("Notiz", -1, Kind::TextBox, "Rahmen1", 3, 1, 5, 36, 2,
                      "Dieser Text ist lang genug, um in dem schmalen Feld umbrochen zu werden."
                      "\rZweiter Absatz.\rDritter Absatz mit weiteren Worten.\rVierter.\rFünfter."
                      "\rSechster.\rSiebter.\rAchter.");
  note.multiLine = true;
  note.readOnly = true;
  Control pw = MakeControl("Pw", -1, Kind::TextBox, "Rahmen1", 1, 11, 1, 8, 1, "");
  pw.password = true;
  pw.maxLength = 6;
  Control sorted = MakeControl("Liste", -1, Kind::ListBox, "Rahmen2", 0, 1, 6, 22, 3, "");
  sorted.sorted = true;
  // Placed like the main window's hidden ordering list: below the window.
  Control hidden = MakeControl("Versteckt", -1, Kind::ListBox, "", 26, 2, 4, 39, 5, "");
  hidden.sorted = true;
  hidden.visible = false;
  Control topic = MakeControl("Thema", -1, Kind::DropDown, "Rahmen2", 7, 8, 1, 26, 4, "");
  topic.items = {"Erstes Thema", "Zweites Thema", "Drittes Thema"};
  topic.listIndex = 0;
  Control chk0 = MakeControl("Chk", 0, Kind::CheckBox, "Rahmen3", 0, 1, 1, 17, 6, "&Piepen");
  chk0.value = 1;
  Control opt0 = MakeControl("Opt", 0, Kind::OptionButton, "Rahmen3", 3, 1, 1, 14, 8, "&Rot");
  opt0.value = 1;
  Control opt21 = MakeControl("Opt2", 1, Kind::OptionButton, "Rahmen4", 1, 1, 1, 14, 11, "&Nacht");
  opt21.value = 1;
  Control locked = MakeControl("Btn", 4, Kind::Button, "", 19, 1, 3, 15, 16, "Ge&sperrt");
  locked.enabled = false;
  f.controls = {
      MakeControl("Rahmen1", -1, Kind::Frame, "", 1, 0, 10, 40, 18, "Eing&aben"),
      MakeControl("NameLbl", -1, Kind::Label, "Rahmen1", 0, 1, 1, 9, -1, "Name:"),
      MakeControl("Name", -1, Kind::TextBox, "Rahmen1", 0, 11, 1, 20, 0, "Muster"),
      MakeControl("PwLbl", -1, Kind::Label, "Rahmen1", 1, 1, 1, 9, -1, "Passwort:"),
      pw,
      note,
      MakeControl("Rahmen2", -1, Kind::Frame, "", 1, 41, 10, 37, 19, "&Listen"),
      sorted,
      hidden,
      MakeControl("ThemaLbl", -1, Kind::Label, "Rahmen2", 7, 1, 1, 6, -1, "Thema:"),
      topic,
      MakeControl("Rahmen3", -1, Kind::Frame, "", 11, 0, 8, 40, 20, "&Optionen"),
      chk0,
      MakeControl("Chk", 1, Kind::CheckBox, "Rahmen3", 1, 1, 1, 17, 7, "&Klicken"),
      opt0,
      MakeControl("Opt", 1, Kind::OptionButton, "Rahmen3", 4, 1, 1, 14, 9, "&Grün"),
      MakeControl("Rahmen4", -1, Kind::Frame, "Rahmen3", 0, 19, 4, 18, 21, "&Weitere"),
      MakeControl("Opt2", 0, Kind::OptionButton, "Rahmen4", 0, 1, 1, 14, 10, "&Tag"),
      opt21,
      MakeControl("Rahmen5", -1, Kind::Frame, "", 11, 41, 8, 37, 22, "Knöpfe"),
      MakeControl("Btn", 0, Kind::Button, "Rahmen5", 0, 1, 3, 15, 12, "&Unterdialog"),
      MakeControl("Btn", 1, Kind::Button, "Rahmen5", 0, 18, 3, 15, 13, "&Meldungen"),
      MakeControl("Btn", 2, Kind::Button, "Rahmen5", 3, 1, 3, 15, 14, "&Ent&fernen"),
      MakeControl("Btn", 3, Kind::Button, "Rahmen5", 3, 18, 3, 15, 15, "&Hinweis"),
      locked,
      MakeControl("Btn", 5, Kind::Button, "", 19, 62, 3, 15, 17, "Been&den"),
      MakeControl("Zeile", -1, Kind::Label, "", 22, 1, 1, 76, -1, "Letzte Zeile des Fensters \x18\x19"),
  };
  f.handler = [](Form& f, Control* c, Event ev, int& key) {
    std::string who = c ? c->Key() : "-";
    std::string line = std::string(EventName(ev)) + " " + who;
    if (ev == Event::KeyPress) line += " key=" + std::to_string(key);
    if (ev == Event::Change && c) line += " text=" + c->text;
    if (ev == Event::Click && c && (c->kind == Kind::CheckBox || c->kind == Kind::OptionButton))
      line += " value=" + std::to_string(c->value);
    if (ev == Event::Click && c && (c->kind == Kind::ListBox || c->kind == Kind::DropDown))
      line += " listIndex=" + std::to_string(c->listIndex);
    Log(line);
    if (ev == Event::Load) {
      for (const char* s : {"Zeta", "alpha", "Beta", "Mitte", "\\frei\\"}) f("Liste").AddItem(s);
      f("Versteckt").AddItem("Unsichtbar-B");
      f("Versteckt").AddItem("Unsichtbar-A");
      f.SetFocus("Btn", 0);
      return;
    }
    if (ev == Event::KeyPress && c && c->name == "Notiz") key = 0;  // read-only pane
    if (ev == Event::Change && c && c->name == "Name" && c->text == "rollen") {
      Control& n = f("Notiz");  // scroll the pane to a paragraph
      n.selStart = static_cast<int>(n.text.find("Vierter."));
    }
  };
  return f;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fputs("usage: varno_ui_demo LOGFILE [early|loadbox|loadend|noticeend]\n", stderr);
    return 2;
  }
  std::string problem = CheckTerminal();
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  logFile.open(argv[1], std::ios::app);
  const std::string mode = argc > 2 ? argv[2] : "";
  auto ui = MakeFinalCutUi(argc, argv);
  if (mode == "early") {
    int r = ui->ShowMessage("Noch kein Fenster.\rErst diese Meldung.", kOkCancel, kProgramTitle);
    Log("early result=" + std::to_string(r));
  }
  Form f = MainDemo();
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
