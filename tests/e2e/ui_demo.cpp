// A sample program for the toolkit binding: one main window with every kind
// of control, a modal dialog, the message boxes, a notice window during a
// busy loop. Every event and the final state go to a log file, which the
// tmux tests read beside the screen.
//
//   varno_ui_demo LOGFILE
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

Control Make(Kind kind, const std::string& name, int index, const std::string& container, int top,
             int left, int height, int width, int tab, const std::string& text) {
  Control c;
  c.kind = kind;
  c.name = name;
  c.index = index;
  c.container = container;
  c.top = top;
  c.left = left;
  c.height = height;
  c.width = width;
  c.tab = tab;
  c.text = text;
  return c;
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
      Make(Kind::Label, "Frage", -1, "", 0, 1, 1, 34, -1, "Wert eingeben:"),
      Make(Kind::TextBox, "Eingabe", -1, "", 1, 1, 3, 34, 0, "42"),
      Make(Kind::CheckBox, "Merken", -1, "", 4, 1, 1, 20, 1, "&Merken"),
      Make(Kind::Button, "Btn", 0, "", 6, 24, 3, 10, 2, "&OK"),
      Make(Kind::Button, "Btn", 1, "", 6, 12, 3, 11, 3, "&Abbruch"),
      Make(Kind::Button, "Btn", 2, "", 6, 1, 3, 10, 4, "&Fehler"),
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

void RunNotice(Ui& ui) {
  Form n;
  n.name = "Hinweis";
  n.caption = "Hinweis";
  n.width = 35;
  n.height = 6;
  n.modal = false;
  n.controls = {Make(Kind::Label, "HwLbl", -1, "", 1, 1, 2, 31, -1, "...")};
  CenterForm(n);
  ui.ShowModeless(n);
  Log("notice open");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  for (int k = 1; k <= 5; ++k) {
    n("HwLbl").text = "Schritt " + std::to_string(k) + " von 5";
    ui.Update(n);
    Log("notice " + std::to_string(k));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  ui.CloseModeless(n);
  Log("notice closed");
}

Form MainDemo() {
  Form f;
  f.name = "DemoForm";
  f.caption = "VARNO 6.3";
  Control note = Make(Kind::TextBox, "Notiz", -1, "Rahmen1", 3, 1, 5, 36, 2,
                      "Dieser Text ist lang genug, um in dem schmalen Feld umbrochen zu werden."
                      "\rZweiter Absatz.\rDritter Absatz mit weiteren Worten.\rVierter.\rFünfter.");
  note.multiLine = true;
  note.readOnly = true;
  Control pw = Make(Kind::TextBox, "Pw", -1, "Rahmen1", 1, 11, 1, 8, 1, "");
  pw.password = true;
  pw.maxLength = 6;
  Control sorted = Make(Kind::ListBox, "Liste", -1, "Rahmen2", 0, 1, 6, 22, 3, "");
  sorted.sorted = true;
  Control hidden = Make(Kind::ListBox, "Versteckt", -1, "Rahmen2", 0, 24, 4, 10, 5, "");
  hidden.sorted = true;
  hidden.visible = false;
  Control topic = Make(Kind::DropDown, "Thema", -1, "Rahmen2", 7, 8, 1, 26, 4, "");
  topic.items = {"Erstes Thema", "Zweites Thema", "Drittes Thema"};
  topic.listIndex = 0;
  Control chk0 = Make(Kind::CheckBox, "Chk", 0, "Rahmen3", 0, 1, 1, 17, 6, "&Piepen");
  chk0.value = 1;
  Control opt0 = Make(Kind::OptionButton, "Opt", 0, "Rahmen3", 3, 1, 1, 14, 8, "&Rot");
  opt0.value = 1;
  Control opt21 = Make(Kind::OptionButton, "Opt2", 1, "Rahmen4", 1, 1, 1, 14, 11, "Nach&t");
  opt21.value = 1;
  Control locked = Make(Kind::Button, "Btn", 4, "", 19, 1, 3, 15, 16, "Gesperrt");
  locked.enabled = false;
  f.controls = {
      Make(Kind::Frame, "Rahmen1", -1, "", 1, 0, 10, 40, 18, "&Eingaben"),
      Make(Kind::Label, "NameLbl", -1, "Rahmen1", 0, 1, 1, 9, -1, "Name:"),
      Make(Kind::TextBox, "Name", -1, "Rahmen1", 0, 11, 1, 20, 0, "Muster"),
      Make(Kind::Label, "PwLbl", -1, "Rahmen1", 1, 1, 1, 9, -1, "Passwort:"),
      pw,
      note,
      Make(Kind::Frame, "Rahmen2", -1, "", 1, 41, 10, 37, 19, "&Listen"),
      sorted,
      hidden,
      Make(Kind::Label, "ThemaLbl", -1, "Rahmen2", 7, 1, 1, 6, -1, "Thema:"),
      topic,
      Make(Kind::Frame, "Rahmen3", -1, "", 11, 0, 8, 40, 20, "&Optionen"),
      chk0,
      Make(Kind::CheckBox, "Chk", 1, "Rahmen3", 1, 1, 1, 17, 7, "&Klicken"),
      opt0,
      Make(Kind::OptionButton, "Opt", 1, "Rahmen3", 4, 1, 1, 14, 9, "&Grün"),
      Make(Kind::Frame, "Rahmen4", -1, "Rahmen3", 0, 19, 4, 18, 21, "&Weitere"),
      Make(Kind::OptionButton, "Opt2", 0, "Rahmen4", 0, 1, 1, 14, 10, "&Tag"),
      opt21,
      Make(Kind::Frame, "Rahmen5", -1, "", 11, 41, 8, 37, 22, "Knöpfe"),
      Make(Kind::Button, "Btn", 0, "Rahmen5", 0, 1, 3, 15, 12, "&Dialog"),
      Make(Kind::Button, "Btn", 1, "Rahmen5", 0, 18, 3, 15, 13, "&Meldungen"),
      Make(Kind::Button, "Btn", 2, "Rahmen5", 3, 1, 3, 15, 14, "&Ent&fernen"),
      Make(Kind::Button, "Btn", 3, "Rahmen5", 3, 18, 3, 15, 15, "&Hinweis"),
      locked,
      Make(Kind::Button, "Btn", 5, "", 19, 62, 3, 15, 17, "Been&den"),
      Make(Kind::Label, "Zeile", -1, "", 22, 1, 1, 76, -1, "Letzte Zeile des Fensters"),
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
      f("Versteckt").AddItem("b");
      f("Versteckt").AddItem("a");
      f.SetFocus("Btn", 0);
      return;
    }
    if (ev == Event::KeyPress && c && c->name == "Notiz") key = 0;  // read-only pane
  };
  return f;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fputs("usage: varno_ui_demo LOGFILE\n", stderr);
    return 2;
  }
  std::string problem = CheckTerminal();
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  logFile.open(argv[1], std::ios::app);
  auto ui = MakeFinalCutUi(argc, argv);
  Form f = MainDemo();
  auto inner = f.handler;
  Ui* u = ui.get();
  f.handler = [inner, u](Form& form, Control* c, Event ev, int& key) {
    inner(form, c, ev, key);
    if (ev != Event::Click || !c || c->name != "Btn") return;
    switch (c->index) {
      case 0: RunDialog(*u); break;
      case 1: RunMessages(*u); break;
      case 3: RunNotice(*u); break;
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
