// The configuration dialog `ConfTuev`: the four entry names of the boot
// menu, the seven option bits, single or multi-user mode and the hiding of
// other primaries, all in sector 1 of the installed boot manager. Sector 1
// is read when the dialog opens and written only on "&OK".
#pragma once

#include <string>

#include "bootmgr/sector_view.h"
#include "ui/forms.h"

namespace varno {

struct Services;

// The form as defined: "&Einzelanwender OHNE Login" selected, the user
// management's button disabled.
ui::Form MakeConfTuev();

// The controls of ConfTuev the dialog works with.
namespace conf_tuev {
inline constexpr ui::ControlId kOk{"Btn", 0};
inline constexpr ui::ControlId kCancel{"Btn", 1};
inline constexpr ui::ControlId kUserManagement{"Btn", 2};
// Member 0 single user without login, member 1 several users with login.
inline constexpr ui::ControlArray kUserType{"UserTypeOpt"};
// The option check boxes, numbered as their bits in the configuration
// (there is no member 4).
inline constexpr ui::ControlArray kOptions{"BmProp"};
inline constexpr ui::ControlId kAutoSelect = kOptions[2];
inline constexpr ui::ControlId kHidePrimaries = kOptions[3];
// The four entry names of the boot menu, in table order.
inline constexpr ui::ControlArray kEntryNames{"Eingabe"};
}  // namespace conf_tuev

// The dialog while it is open. The user type chosen in it is the dialog's
// own until "&OK" stores it: "&Abbruch" discards it with every other change,
// and the program's flag keeps the disk's mode.
struct Configuration {
  // multiUserFlag: the mode the program holds for the disk (the model's).
  Configuration(Services& services, bool& multiUserFlag);
  Services& services;
  bool& multiUserFlag;
  bool chosenMultiUser = false;  // the option buttons' choice
  ui::Form form;

  // What loading the form does: caption, centring, the user type from
  // MultiUserFlag.
  void Load();
  // Reads sector 1 (the sector the dialog is open on from then on) and
  // sets the controls from it.
  void Fill();
  // Writes the controls' state into the sector the dialog is open on;
  // MultiUserFlag then holds the mode written. False, with nothing written,
  // when the disk no longer holds exactly that sector with this version's
  // boot manager (another program wrote it while the dialog was open: the
  // box has said so), or for login mode while that sector's user table
  // holds no user.
  bool Save();
  // Sector 1 as the dialog was filled from it (and as its own saves and
  // those of the user management opened from it left it).
  Sector1 opened{};
  // Set by Save when another program changed sector 1 meanwhile.
  bool diskChanged = false;
  // Selects UserTypeOpt(k) as a click would and runs its rule.
  void SelectUserType(int k);
  void OnEvent(ui::Control* control, ui::Event event, int& key);

 private:
  void UserTypeChosen(int k);
  void OkClicked();
  void OpenUserManagement();
};

// "&Konfiguration und Verwaltung": version test, then the dialog.
void OpenConfiguration(Services& services, bool& multiUserFlag);

// The configuration problem: multi-user mode chosen, but no user exists.
void ShowConfigurationProblem(Services& services);

}  // namespace varno
