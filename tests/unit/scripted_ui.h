// A Ui for tests: message boxes are answered from a queue and recorded;
// forms are driven by scripts that play events against the form records.
#pragma once

#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/machine.h"
#include "ui/forms.h"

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
    form.Fire(nullptr, ui::Event::Load);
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
    form.Fire(nullptr, ui::Event::Load);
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

// Clicks a control the way the view does.
inline void Click(ui::Form& form, const std::string& name, int index = -1) {
  form.Fire(&form(name, index), ui::Event::Click);
}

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
