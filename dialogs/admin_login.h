// The administrator login `LoginTuev` of the start-up: once a user with the
// administrator right exists, the program is used only after that user's
// name and password have been given. Giving up ends the program.
//
// This keeps honest users apart, not attackers: the user table lies on the
// disk masked, not encrypted, and anyone who can read the disk can read it.
#pragma once

#include <string>

#include "dialogs/users.h"
#include "ui/forms.h"

namespace varno {

struct Services;

// The exit code when the login is given up or refused for good.
inline constexpr int kLoginRefusedExitCode = 1;

ui::Form MakeLoginTuev();

// The controls of LoginTuev the dialog works with.
namespace login_tuev {
inline constexpr ui::ControlId kName{"AdminLoginNameBox"};
inline constexpr ui::ControlId kPassword{"AdminLoginPWBox"};
inline constexpr ui::ControlId kOk{"Btn", 0};
inline constexpr ui::ControlId kCancel{"Btn", 1};
}  // namespace login_tuev

// What "&OK" takes over from the boxes, in code page 437: the name padded
// with blanks and cut to 8, the password to 6, neither trimmed.
struct LoginEntry {
  std::string EnteredName = std::string(8, ' ');
  std::string EnteredPassword = std::string(6, ' ');
};

// Shows LoginTuev once; returns when "&OK" took the boxes over into entry.
// "&Abbruch" and Escape end the program.
void ShowLoginDialog(Services& services, LoginEntry& entry);

// Whether entry names a slot in use with the administrator right, name and
// password alike (all 8 and 6 characters, blanks and case included); an
// ordinary user's name and password are refused.
bool AdministratorAccepted(const UserList& users, const LoginEntry& entry);
// Some slot in use has the administrator right.
bool AnyAdministrator(const UserList& users);

// Whether the user table on the disk holds an administrator, so that the
// login would be asked for.
bool AdministratorExists(Services& services);

// Returns when an administrator has logged in or when none exists;
// otherwise it ends the program.
void AdminLogin(Services& services);

}  // namespace varno
