// A Ui for tests: message boxes are answered from a queue and recorded;
// forms are driven by scripts that act on the form records the way a user
// does, through the same user operations the real view calls (ui/forms.h):
// Click, DblClick, Focus, Tab, BackTab, Press, Type, Choose below. Acting on
// a control the user could not act on (disabled, invisible, inside a
// disabled or invisible frame) fails the test.
#pragma once

#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "ui/forms.h"
#include "base/program_end.h"

namespace varno::test {

struct ShownMessage {
  std::string text, title;
  int style = 0;
  int answer = 0;
};

class ScriptedUi : public ui::Ui {
 public:
  using Script = std::function<void(ui::Form&)>;

  // Answers for the next message boxes, in order. A box without a queued
  // answer fails the test and gets the first button's result.
  std::deque<int> answers;
  std::vector<ShownMessage> messages;
  // Scripts for modal forms by form name, played in order; a modal form
  // without a script fails the test.
  std::map<std::string, std::deque<Script>> modalScripts;
  // What RunMain plays against the main window after its Load event.
  std::vector<Script> mainScript;
  // Snapshots of modeless forms at every Update, by form name.
  std::map<std::string, std::vector<ui::Form>> updates;
  std::vector<std::string> events;  // "modal:Sizer", "modeless:Hinweis", "close:Hinweis"

  int ShowMessage(const std::string& text, int style, const std::string& title) override {
    int answer;
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected message box: " << text;
      answer = FirstButton(style);
    } else {
      answer = answers.front();
      answers.pop_front();
    }
    messages.push_back({text, title, style, answer});
    return answer;
  }

  void ShowModal(ui::Form& form) override {
    events.push_back("modal:" + form.name);
    auto& queue = modalScripts[form.name];
    form.unloaded = false;
    form.focused.clear();
    form.Fire(nullptr, ui::Event::Load);
    if (!form.unloaded) ui::SettleFocus(form);
    if (queue.empty()) {
      ADD_FAILURE() << "no script for modal form " << form.name;
      return;
    }
    Script script = std::move(queue.front());
    queue.pop_front();
    script(form);
    if (!form.unloaded) ADD_FAILURE() << "modal form " << form.name << " was not unloaded";
    form.Fire(nullptr, ui::Event::Unload);
  }

  void ShowModeless(ui::Form& form) override {
    events.push_back("modeless:" + form.name);
    updates[form.name].push_back(form);
  }
  void CloseModeless(ui::Form& form) override { events.push_back("close:" + form.name); }
  void Update(ui::Form& form) override { updates[form.name].push_back(form); }

  void RunMain(ui::Form& form) override {
    form.focused.clear();
    form.Fire(nullptr, ui::Event::Load);
    ui::SettleFocus(form);
    for (const Script& step : mainScript) step(form);
  }

  static int FirstButton(int style) {
    switch (style & 7) {
      case ui::kYesNoCancel:
      case ui::kYesNo:
        return ui::kResultYes;
      default:
        return ui::kResultOk;
    }
  }
};

// The user's operations, as the view performs them: each one followed by
// what the view does after a handler (a focus the logic asked for moves).
// A refused operation fails the test with the reason.
namespace detail {
inline bool Refused(const ui::Form& form, const ui::Control& c, const char* what) {
  std::string why = ui::WhyRefused(form, c);
  ADD_FAILURE() << what << " " << c.Key() << " in " << form.name << " refused"
                << (why.empty() ? ": the control cannot do that" : ": " + why);
  return false;
}
template <typename Op>
bool Act(ui::Form& form, ui::Control& c, const char* what, Op&& op) {
  if (!op()) return Refused(form, c, what);
  ui::SettleFocus(form);
  return true;
}
}  // namespace detail

inline bool Click(ui::Form& form, const std::string& name, int index = -1) {
  ui::Control& c = form(name, index);
  return detail::Act(form, c, "click on", [&] { return ui::user::Click(form, c); });
}
inline bool DblClick(ui::Form& form, const std::string& name, int index = -1) {
  ui::Control& c = form(name, index);
  return detail::Act(form, c, "double click on", [&] { return ui::user::DblClick(form, c); });
}
inline bool Focus(ui::Form& form, const std::string& name, int index = -1) {
  ui::Control& c = form(name, index);
  return detail::Act(form, c, "focus on", [&] { return ui::user::Focus(form, c); });
}
inline bool Type(ui::Form& form, const std::string& name, int index, const std::string& text) {
  ui::Control& c = form(name, index);
  return detail::Act(form, c, "typing into", [&] { return ui::user::Type(form, c, text); });
}
inline bool Type(ui::Form& form, const std::string& name, const std::string& text) {
  return Type(form, name, -1, text);
}
inline bool Choose(ui::Form& form, const std::string& name, int index, int item) {
  ui::Control& c = form(name, index);
  return detail::Act(form, c, "choosing an item of", [&] { return ui::user::Choose(form, c, item); });
}
inline bool Choose(ui::Form& form, const std::string& name, int item) {
  return Choose(form, name, -1, item);
}
// A key on the focused control (ui::kKey* or a character's code).
inline bool Press(ui::Form& form, int key) {
  ui::Control* c = form.Find(form.focused);
  if (!c) {
    ADD_FAILURE() << "key " << key << " in " << form.name << ": no control has the focus";
    return false;
  }
  return detail::Act(form, *c, "key on", [&] { return ui::user::Key(form, key); });
}
// Alt+letter (or a letter where the focused control does not take it).
inline bool HotKey(ui::Form& form, char32_t letter) {
  if (ui::user::HotKey(form, letter)) {
    ui::SettleFocus(form);
    return true;
  }
  ADD_FAILURE() << "hot key " << static_cast<std::uint32_t>(letter) << " in " << form.name
                << ": no usable control has it";
  return false;
}
inline bool Tab(ui::Form& form) { return Press(form, ui::kKeyTab); }
inline bool BackTab(ui::Form& form) { return Press(form, ui::kKeyBackTab); }

// A machine that records tones and never sleeps.
class RecordingMachine : public Machine {
 public:
  struct ToneCall {
    int frequency, ticks;
    bool operator==(const ToneCall&) const = default;
  };
  std::vector<ToneCall> tones;
  char separator = ',';
  std::tm now{};
  int restarts = 0;
  int endSignal = 0;

  RecordingMachine() {
    now.tm_year = 2026 - 1900;
    now.tm_mon = 11;
    now.tm_mday = 20;
    now.tm_hour = 9;
    now.tm_min = 5;
    now.tm_sec = 7;
  }
  void Tone(int frequencyHz, int ticks) override { tones.push_back({frequencyHz, ticks}); }
  std::tm Now() override { return now; }
  char DecimalSeparator() override { return separator; }
  int EndSignal() override { return endSignal; }
  [[noreturn]] void RestartMachine() override {
    ++restarts;
    EndProgram(0);
  }
};

// Runs f and returns the code it ended the program with, or -1000 when it
// returned normally.
template <typename F>
int EndCode(F&& f) {
  try {
    f();
  } catch (const ProgramEnd& end) {
    return end.code;
  }
  return -1000;
}

}  // namespace varno::test
