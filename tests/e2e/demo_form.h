// The demo's main window as a plain form record: every kind of control, two
// option groups (one in a nested frame), a disabled button, an invisible
// list. Its handler logs every event as one line ("Click Opt(1) value=1").
// The toolkit demo (ui_demo.cpp) shows it in a terminal; the unit tests of
// the input rules act on the same record through the user operations, so
// both can be held to one table (input_rules.txt).
//
// rules: the variant of that table: the nested frame "&Weitere" disabled,
// the check box "&Klicken" invisible, "Name" limited to 7 characters, a
// read-only box "Fest" (its label "F&est:" leads to it) below the frames,
// a list "Zeilen" without search (its label "&Zeilen:"), whose rows start
// with letters that are hot keys, and a cancel button "Ab&bruch" in the
// window's top row.
#pragma once

#include <functional>
#include <string>

#include "ui/forms.h"
#include "base/text.h"

namespace varno::test {

inline const char* EventName(ui::Event e) {
  using ui::Event;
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

using ui::Control;
using ui::Event;
using ui::Form;
using ui::Kind;
using ui::MakeControl;

inline Form MakeDemoForm(std::function<void(const std::string&)> Log, bool rules = false) {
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
  if (rules) {
    Control fixed = MakeControl("Fest", -1, Kind::TextBox, "", 20, 27, 1, 12, 23, "fest");
    fixed.readOnly = true;
    f.controls.push_back(MakeControl("FestLbl", -1, Kind::Label, "", 20, 20, 1, 6, 22, "F&est:"));
    f.controls.push_back(fixed);
    Control cancel = MakeControl("Btn", 6, Kind::Button, "", 0, 1, 1, 12, 24, "Ab&bruch");
    cancel.cancel = true;
    f.controls.push_back(cancel);
    Control lines = MakeControl("Zeilen", -1, Kind::ListBox, "", 19, 48, 3, 13, 26, "");
    lines.letterSearch = false;
    lines.items = {"Zeile eins", "Grün"};
    f.controls.push_back(MakeControl("ZeilenLbl", -1, Kind::Label, "", 20, 40, 1, 8, 25, "&Zeilen:"));
    f.controls.push_back(lines);
  }
  f.handler = [Log, rules](Form& f, Control* c, Event ev, int& key) {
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
      if (rules) {
        f("Rahmen4").enabled = false;  // its option buttons with it
        f("Chk", 1).visible = false;
        f("Name").maxLength = 7;
        // Wider than the list: cut, no horizontal scroll bar.
        f("Liste").AddItem("Ein sehr langer Eintrag mit Ziffern 12345", 42);
      }
      return;
    }
    if (ev == Event::KeyPress && c && c->name == "Notiz") key = 0;  // read-only pane
    if (ev == Event::Change && c && c->name == "Name" && c->text == "rollen") {
      Control& n = f("Notiz");  // scroll the pane to a paragraph
      n.selStart = ui::txt::CharOffset(n.text, n.text.find("Vierter."));  // characters, not bytes
    }
  };
  return f;
}

}  // namespace varno::test
