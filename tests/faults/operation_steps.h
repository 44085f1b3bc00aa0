// The writing operations as a user runs them, for the fault matrix and the
// crash states: a button of the main window (on a chosen row), the start
// word "/FASTINST", and the dialogs' steps of the removal, the
// configuration, the user management and the size dialog. Each returns the
// end code, kBackInTheWindow when the program went back to its window.
#pragma once

#include "app/app.h"
#include "dialogs/users.h"
#include "install_rig.h"
#include "program_rig.h"
#include "scripted_ui.h"

namespace varno::test {

inline constexpr int kBackInTheWindow = -1000;
inline constexpr int kInstallButton = 3, kRemoveButton = 4, kConfigurationButton = 5;

// Message boxes without a queued answer get their first button.
class FirstButtonUi : public ScriptedUi {
 public:
  int ShowMessage(const std::string& text, int style, const std::string& title) override {
    if (answers.empty()) answers.push_back(FirstButton(style));
    return ScriptedUi::ShowMessage(text, style, title);
  }
};

// The main window as at start-up, then the button.
inline int ClickButton(App& app, int index) {
  return EndCode([&] {
    PrepareMainWindow(app);
    Click(app.mainForm, "Btn", index);
  });
}

// Selects the list row of entry k (1..4) or the first free area (k = 0)
// and presses the button.
inline int OnRow(App& app, int k, int button) {
  return EndCode([&] {
    PrepareMainWindow(app);
    const std::vector<ListRow>& rows = app.model.Rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if ((k == 0 && rows[i].kind == ListRow::Kind::Free) ||
          (k > 0 && rows[i].kind == ListRow::Kind::Partition && rows[i].entry == k)) {
        Choose(app.mainForm, "PartLst", 0, static_cast<int>(i));
        break;
      }
    Click(app.mainForm, "Btn", button);
  });
}

inline int FastInstall(App& app) {
  return EndCode([&] {
    app.CommandLine = "/FASTINST";
    PrepareMainWindow(app);
    MainWindowShown(app);
  });
}

// "Entfernen", from the floppy copy or from the original-MBR copy.
inline int RemoveFromTheFloppy(App& app, ScriptedUi& ui) {
  ui.answers = {ui::kResultYes, ui::kResultOk};
  return ClickButton(app, kRemoveButton);
}
inline int RemoveFromTheMbrCopy(App& app, ScriptedUi& ui) {
  ui.answers = {ui::kResultNo, ui::kResultOk};
  return ClickButton(app, kRemoveButton);
}

// "Neu" in the first free area, the size dialog taking its proposal
// (Enter in the size box).
inline int CreateInTheFirstFreeArea(App& app, ScriptedUi& ui) {
  ui.modalScripts["Sizer"].push_back([](ui::Form& f) {
    Focus(f, "Eingabe");
    ui::user::KeyPress(f, f("Eingabe"), ui::kKeyEnter);
  });
  return OnRow(app, 0, 0);
}

// The configuration dialog: a new name for entry 1, OK.
inline int SaveAConfiguration(App& app, ScriptedUi& ui) {
  ui.modalScripts["ConfTuev"].push_back([](ui::Form& f) {
    Type(f, "Eingabe", 0, "DOS 6.22");
    Click(f, "Btn", 0);
  });
  return ClickButton(app, kConfigurationButton);
}

// The user management from the configuration dialog: a user in slot 0, OK
// there, Abbruch in the configuration.
inline int SaveAUser(App& app, ScriptedUi& ui) {
  ui.modalScripts["ConfTuev"].push_back([](ui::Form& f) {
    Click(f, "UserTypeOpt", 1);
    Click(f, "Btn", 2);
    Click(f, "Btn", 1);
  });
  ui.modalScripts["PasswordForm"].push_back([](ui::Form& f) {
    for (int i = 0; i < f("AnwListe").ListCount(); ++i)
      if (SlotOfItem(f("AnwListe"), i) == 0) Choose(f, "AnwListe", i);
    Type(f, "NameBox", "Anna");
    Type(f, "PwBox", "geheim");
    Click(f, "PwBtn", 0);
  });
  return ClickButton(app, kConfigurationButton);
}

}  // namespace varno::test
