// The user management `PasswordForm` and the user table in memory.
//
// Ten fixed slots; slot u is user record u of the user table in sector 1.
// Names and passwords are kept here in plain code page 437 (one byte per
// character), padded with blanks; the stored form is masked byte by byte
// with the field mask of the layout (bootmgr/sector_view.h does that).
//
// The mask is not protection: anybody who can read the disk can unmask the
// names and passwords. The boot code compares masked bytes, so the stored
// form has to stay as it is; the login keeps honest users apart.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "ui/forms.h"

namespace varno {

struct Services;

// "\\frei\\": two backslashes, frei, two backslashes; the name of a free slot.
inline const std::string kFreeMarker = "\\\\frei\\\\";

struct UserSlot {
  std::string UserName = kFreeMarker;  // 8 characters, code page 437
  std::string Password = "      ";     // 6 characters, code page 437
  bool InUse = false;
  bool IsAdmin = false;
  std::uint8_t Rights = 0;  // bits 0..3 entries 1..4, bit 5 floppy
};

using UserList = std::array<UserSlot, bootmgr::kUserCount>;

// The slots as sector 1 holds them: a record with bit 7 of its rights byte
// clear is free, whatever its other bytes hold.
UserList UsersFromSector(const std::uint8_t* sector);
// Writes bytes 0..14 of all ten records; the rest of the sector stays.
void UsersToSector(const UserList& users, std::uint8_t* sector);

// Reads sector 1 afresh (a read failure ends the program).
UserList LoadUsers(Services& services);
// Some slot in use.
bool AnyUser(const UserList& users);
// Some slot in use, after LoadUsers.
bool HasUsers(Services& services);
// Puts the ten records into `opened` (the sector 1 the dialog was loaded
// from) and writes that; every other byte stays as the dialog found it. A
// read or write failure ends the program. False, with nothing written,
// when the disk no longer holds exactly `opened` with this version's boot
// manager (another program wrote it while the dialog was open: the box has
// said so), and for a table without a user while the mode byte asks for
// the login (nobody could log in at boot; then *lockedOut, when given, is
// set). Saved: `opened` is the sector written.
bool SaveUsers(Services& services, Sector1& opened, const UserList& users,
               bool* lockedOut = nullptr);
// Why the user management does not save an empty table: the box.
void ShowLockOutProblem(Services& services);
void ClearSlot(UserSlot& slot);

// List item of slot u in `AnwListe`: the name, eight blanks, the slot
// number. The list shows only the name; the number sorts equal names in
// slot order. Each item carries its slot as its value.
std::string UserListItem(const UserList& users, int u);
// The slot item i of the list stands for.
int SlotOfItem(const ui::Control& list, int i);

inline const std::string kPasswordFormCaption = "Benutzerverwaltung für Starts MIT Login";

// The form as defined (nothing loaded yet).
ui::Form MakePasswordForm();

// The controls of PasswordForm the dialog works with.
namespace password_form {
inline constexpr ui::ControlId kUserList{"AnwListe"};
inline constexpr ui::ControlId kDelete{"PwBtn", 2};
inline constexpr ui::ControlId kCancel{"PwBtn", 1};
inline constexpr ui::ControlId kOk{"PwBtn", 0};
inline constexpr ui::ControlId kName{"NameBox"};
inline constexpr ui::ControlId kPassword{"PwBox"};
inline constexpr ui::ControlId kAdmin{"AdminChk"};
// The frames around the name, the password and the administrator box.
inline constexpr ui::ControlId kNameFrame{"Rahmen3", 1};
inline constexpr ui::ControlId kPasswordFrame{"Rahmen3", 0};
inline constexpr ui::ControlId kAdminFrame{"Rahmen3", 2};
// The frame around the rights.
inline constexpr ui::ControlId kRightsFrame{"Rahmen2"};
// The rights' check boxes, member i for bit i (there is no member 4).
inline constexpr ui::ControlArray kRights{"VisPttChk"};
}  // namespace password_form

// The dialog's state while it is open; its handler works on this.
struct UserManagement {
  explicit UserManagement(Services& services);
  Services& services;
  UserList users;
  Sector1 opened{};  // sector 1 as loaded (and as saved)
  bool Updating = false;
  ui::Form form;

  // Reads sector 1 into opened, the users from it, and the list: the ten
  // items, the first one selected and shown.
  void Load();
  void ShowSlot();
  // 0 name, 1 password, 2 administrator, 3 rights.
  void ApplyEdit(int field);
  void DeleteUser();
  int SelectedSlot() const;
  void OnEvent(ui::Control* control, ui::Event event, int& key);
};

// Loads, centres and shows `PasswordForm` modally; "&OK" saves. The
// sector 1 saved, or nothing when nothing was.
std::optional<Sector1> ShowUserManagement(Services& services);

}  // namespace varno
