/*
 * Edits the boot manager's user table: the records of sector 1 become slots in memory, and the
 * modal form changes those slots until OK writes them back. ShowSlot carries the selected slot
 * into the controls and ApplyEdit carries the controls back into it; Updating keeps ApplyEdit
 * quiet while ShowSlot fills the fields. The list is sorted, so an item is tied to its slot by the
 * value it carries, not by its position. Load keeps the sector it read in opened, the basis
 * SaveUsers compares with the disk, so it has to run before the form is shown.
 */
#include "dialogs/users.h"

#include <algorithm>

#include "dialogs/services.h"
#include "dialogs/track_writer.h"
#include "platform/disk_service.h"
#include "platform/machine.h"
#include "platform/tones.h"
#include "bootmgr/sector_view.h"
#include "dialogs/text_entry.h"
#include "dialogs/text_utils.h"
#include "base/cp437.h"
#include "base/markup.h"
#include "base/text.h"
#include "dialogs/fatal.h"
#include "ui/forms.h"

namespace varno {

namespace {

using bootmgr::kRightAdmin;
using bootmgr::kRightInUse;
using bootmgr::kUserNameLength;
using bootmgr::kUserPasswordLength;
using ui::Control;
using ui::Event;
using ui::Form;
using ui::Kind;
using ui::MakeControl;
namespace pf = password_form;

// The rights a slot keeps: entries 1..4 and the floppy.
constexpr std::uint8_t kSlotRights = bootmgr::kRightEntriesMask | bootmgr::kRightFloppy;
// Member i of pf::kRights stands for bit i; there is no member 4.
constexpr int kRightBoxes[] = {0, 1, 2, 3, 5};

// Text of blanks alone has no last character to find and gives the empty string. Otherwise the cut
// falls behind that character: "ANNA    " gives last = 3 and keeps 4 characters.
std::string WithoutTrailingBlanks(const std::string& text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? "" : text.substr(0, last + 1);
}

}  // namespace

// The defaults of UserSlot replace name, password and rights together, so the next save overwrites
// a deleted user's record with the free marker and blanks.
void ClearSlot(UserSlot& slot) { slot = UserSlot{}; }

UserList UsersFromSector(const std::uint8_t* sector) {
  const bootmgr::ConstSectorView v(sector);
  UserList users;
  for (int u = 0; u < static_cast<int>(users.size()); ++u) {
    UserSlot& s = users[u];
    const std::uint8_t f = v.UserRights(u);
    if (f & kRightInUse) {
      s.InUse = true;
      s.UserName = v.UserName(u);
      s.Password = v.UserPassword(u);
      s.IsAdmin = (f & kRightAdmin) != 0;
      s.Rights = f & kSlotRights;
    } else {
      ClearSlot(s);
    }
  }
  return users;
}

void UsersToSector(const UserList& users, std::uint8_t* sector) {
  const bootmgr::SectorView v(sector);
  for (int u = 0; u < static_cast<int>(users.size()); ++u) {
    const UserSlot& s = users[u];
    // A user with entries 1 and 2 and no administrator rights gives 0x03 | 0x80 = 0x83; a cleared
    // slot gives 0, which UsersFromSector reads as free.
    const auto rights = static_cast<std::uint8_t>((s.Rights & kSlotRights) |
                                                  (s.InUse ? kRightInUse : 0) |
                                                  (s.IsAdmin ? kRightAdmin : 0));
    v.SetUser(u, s.UserName, s.Password, rights);
  }
}

UserList LoadUsers(Services& services) {
  std::uint8_t sector[kSectorSize];
  ReadSector1(services, sector);
  return UsersFromSector(sector);
}

bool AnyUser(const UserList& users) {
  return std::any_of(users.begin(), users.end(), [](const UserSlot& s) { return s.InUse; });
}

bool HasUsers(Services& services) { return AnyUser(LoadUsers(services)); }

bool SaveUsers(Services& services, Sector1& opened, const UserList& users, bool* lockedOut) {
  // The change is made on a copy, because opened has to stay as loaded: WriteSector1 compares it
  // with the disk, and after a refusal the dialog goes on working with it.
  Sector1 sector = opened;
  const bool loginMode =
      (bootmgr::ConstSectorView(sector.data()).ModeByte() & bootmgr::kModeMultiUser) != 0;
  // Set to false as well, so the caller can tell this refusal from a disk changed by another
  // program; both return false.
  if (lockedOut) *lockedOut = loginMode && !AnyUser(users);
  if (loginMode && !AnyUser(users)) return false;
  UsersToSector(users, sector.data());
  if (!WriteSector1(services, opened.data(), sector.data(), true, "Schreibe die Anwenderliste"))
    return false;
  opened = sector;
  return true;
}

void ShowLockOutProblem(Services& services) {
  BiosBell(services.machine);
  services.ui.ShowMessage(
      ExpandMarkup("Auf der Platte ist die Betriebsart 'Start MIT Login' \\neingestellt, aber "
                   "die Anwenderliste enthält keinen \\neinzigen Anwendernamen mehr.\\n\\n"
                   "Dadurch würden Sie sich vom System ausschließen, da Sie \\nsich nie "
                   "anmelden könnten!\\n\\n"
                   "Legen Sie also zumindest einen Anwender an - oder \\nspeichern Sie zuerst "
                   "in der Konfiguration den Modus \\n'Start OHNE Login'. "),
      ui::kOkOnly, "Konfigurationsproblem");
}

std::string UserListItem(const UserList& users, int u) {
  // The padding comes before the conversion, since kUserNameLength counts code page 437 bytes and
  // an umlaut takes two in UTF-8. "ANNA" in slot 3 becomes the name, 4 + 8 blanks and "3".
  return Cp437ToUtf8(PadTo(users[u].UserName, kUserNameLength)) + std::string(8, ' ') +
         std::to_string(u);
}

int SlotOfItem(const ui::Control& list, int i) {
  return i >= 0 && i < list.ListCount() ? static_cast<int>(list.ItemData(i)) : -1;
}

// Names and indices have to match the ControlIds in users.h, by which the dialog finds its
// controls. A child gives its frame as name and index: "Rahmen3(0)" is kPasswordFrame.
ui::Form MakePasswordForm() {
  Form f;
  f.name = "PasswordForm";
  f.caption = kPasswordFormCaption;
  f.height = 21;
  f.width = 72;
  auto add = [&](Control c) { f.controls.push_back(std::move(c)); };
  add(MakeControl("Rahmen1", 1, Kind::Frame, "", 1, 1, 18, 18, 16, "Anwender&liste"));
  add(MakeControl("AnwListe", -1, Kind::ListBox, "Rahmen1(1)", 1, 1, 12, 14, 0, ""));
  add(MakeControl("PwBtn", 2, Kind::Button, "Rahmen1(1)", 13, 1, 3, 14, 1, "&Löschen"));
  add(MakeControl("Rahmen1", 0, Kind::Frame, "", 1, 20, 15, 49, 14, "Eigenschaften"));
  add(MakeControl("Rahmen3", 1, Kind::Frame, "Rahmen1(0)", 1, 1, 4, 23, 2, "&Name"));
  add(MakeControl("NameBox", -1, Kind::TextBox, "Rahmen3(1)", 1, 1, 1, 9, 3, ""));
  add(MakeControl("Bezeichnung1", 0, Kind::Label, "Rahmen3(1)", 1, 11, 1, 10, 18, "(Länge:8)"));
  add(MakeControl("Rahmen3", 0, Kind::Frame, "Rahmen1(0)", 5, 1, 4, 23, 13, "&Passwort"));
  add(MakeControl("PwBox", -1, Kind::TextBox, "Rahmen3(0)", 1, 1, 1, 7, 4, ""));
  add(MakeControl("Bezeichnung1", 1, Kind::Label, "Rahmen3(0)", 1, 9, 1, 10, 19, "(Länge:6)"));
  add(MakeControl("Rahmen3", 2, Kind::Frame, "Rahmen1(0)", 9, 1, 4, 23, 17, "Admin-&Rechte"));
  add(MakeControl("AdminChk", -1, Kind::CheckBox, "Rahmen3(2)", 1, 1, 1, 7, 5, "Ja"));
  add(MakeControl("Rahmen2", -1, Kind::Frame, "Rahmen1(0)", 1, 25, 12, 21, 15, "&Berechtigungen"));
  add(MakeControl("Bezeichnung2", -1, Kind::Label, "Rahmen2", 1, 1, 3, 17, 20,
                  "Dieser Anwender darf aus ff. Par- titionen wählen:"));
  // The index is the bit in UserSlot::Rights, not the place on the form: Diskette has index 5, and
  // 4 is left out as in kRightBoxes.
  add(MakeControl("VisPttChk", 0, Kind::CheckBox, "Rahmen2", 5, 2, 1, 6, 6, "1"));
  add(MakeControl("VisPttChk", 1, Kind::CheckBox, "Rahmen2", 5, 10, 1, 6, 7, "2"));
  add(MakeControl("VisPttChk", 2, Kind::CheckBox, "Rahmen2", 7, 2, 1, 6, 8, "3"));
  add(MakeControl("VisPttChk", 3, Kind::CheckBox, "Rahmen2", 7, 10, 1, 6, 9, "4"));
  add(MakeControl("VisPttChk", 5, Kind::CheckBox, "Rahmen2", 9, 2, 1, 14, 10, "Diskette"));
  add(MakeControl("PwBtn", 1, Kind::Button, "", 16, 42, 3, 13, 11, "&Abbrechen"));
  add(MakeControl("PwBtn", 0, Kind::Button, "", 16, 57, 3, 12, 12, "&OK"));
  f(pf::kUserList).sorted = true;
  f(pf::kCancel).cancel = true;
  f(pf::kPassword).password = true;
  return f;
}

UserManagement::UserManagement(Services& s) : services(s), form(MakePasswordForm()) {
  // The lambda holds this, so the object has to stay at its address while the form can raise
  // events; a copy's form would still call into the original.
  form.handler = [this](Form&, Control* control, Event event, int& key) {
    OnEvent(control, event, key);
  };
}

int UserManagement::SelectedSlot() const {
  const Control& list = form(pf::kUserList);
  if (list.listIndex < 0 || list.listIndex >= list.ListCount()) return -1;
  const int u = SlotOfItem(list, list.listIndex);
  return u >= 0 && u < static_cast<int>(users.size()) ? u : -1;
}

void UserManagement::Load() {
  // The slots are decoded from the very bytes kept in opened. With a second reading they could
  // come from a different sector than the one SaveUsers compares with the disk.
  ReadSector1(services, opened.data());
  users = UsersFromSector(opened.data());
  Control& list = form(pf::kUserList);
  list.Clear();
  for (int u = 0; u < static_cast<int>(users.size()); ++u) list.AddItem(UserListItem(users, u), u);
  list.listIndex = 0;
  ShowSlot();
}

void UserManagement::ShowSlot() {
  const int u = SelectedSlot();
  if (u < 0) return;
  Updating = true;
  const UserSlot& s = users[u];
  form(pf::kPassword).text = Cp437ToUtf8(WithoutTrailingBlanks(s.Password));
  form(pf::kAdmin).value = s.IsAdmin ? 1 : 0;
  form(pf::kRightsFrame).enabled = s.InUse && !s.IsAdmin;
  for (int i : kRightBoxes) form(pf::kRights[i]).value = (s.Rights >> i) & 1;
  form(pf::kDelete).enabled = s.InUse;
  form(pf::kPasswordFrame).enabled = s.InUse;
  form(pf::kAdminFrame).enabled = s.InUse;
  form(pf::kNameFrame).enabled = !s.InUse;
  Control& name = form(pf::kName);
  // A free slot shows an empty box instead of its marker, so ApplyEdit(0) finds no name to take
  // until one is typed.
  name.text = s.InUse ? Cp437ToUtf8(WithoutTrailingBlanks(s.UserName)) : "";
  name.selStart = ui::txt::CharCount(name.text);
  name.selLength = 0;
  // The name-changed rule: the password frame follows the name shown.
  form(pf::kPasswordFrame).enabled = !TrimSpaces(name.text).empty();
  Updating = false;
}

// Changes only the slot in memory; the disk is not touched before OK. Password, administrator and
// rights are ignored for a free slot, so a name has to be given first.
void UserManagement::ApplyEdit(int field) {
  if (Updating) return;
  const int u = SelectedSlot();
  if (u < 0) return;
  UserSlot& s = users[u];
  switch (field) {
    case 0: {
      // A name is given once, to a free slot; a user in use is renamed only
      // by deleting it.
      if (s.InUse) return;
      const std::string t = TrimSpaces(BoxText437(form(pf::kName)));
      if (t.empty()) return;
      s.UserName = PadTo(t, kUserNameLength);
      s.InUse = true;
      Control& list = form(pf::kUserList);
      // The item text contains the name, so the item is replaced. Sorting may put the new one
      // elsewhere, hence the search for slot u, which has to select it before ShowSlot reads the
      // selection.
      list.RemoveItem(list.listIndex);
      list.AddItem(UserListItem(users, u), u);
      for (int i = 0; i < list.ListCount(); ++i)
        if (SlotOfItem(list, i) == u) list.listIndex = i;
      ShowSlot();
      form.SetFocus(pf::kPassword);
      break;
    }
    case 1: {
      if (!s.InUse) return;
      const std::string t = TrimSpaces(BoxText437(form(pf::kPassword)));
      s.Password = PadTo(t, kUserPasswordLength);
      break;
    }
    case 2:
      if (!s.InUse) return;
      s.IsAdmin = form(pf::kAdmin).value != 0;
      // An administrator gets all five rights, 0x2F. ApplyEdit(3) has to store them before
      // ShowSlot, which refills the boxes from the slot. Taking the administrator flag away later
      // leaves these rights set and enables their frame again.
      if (s.IsAdmin) {
        for (int i : kRightBoxes) form(pf::kRights[i]).value = 1;
        ApplyEdit(3);
      }
      ShowSlot();
      break;
    case 3: {
      if (!s.InUse) return;
      std::uint8_t rights = 0;
      for (int i : kRightBoxes)
        if (form(pf::kRights[i]).value) rights |= static_cast<std::uint8_t>(1u << i);
      s.Rights = rights;
      break;
    }
    default:
      break;
  }
}

void UserManagement::DeleteUser() {
  const int u = SelectedSlot();
  if (u < 0 || !users[u].InUse) return;
  Control& list = form(pf::kUserList);
  const int li = list.listIndex;
  const std::string n = Cp437ToUtf8(TrimSpaces(users[u].UserName));
  const int answer = services.ui.ShowMessage(
      "Möchten Sie den Anwendereintrag" + LineBreak + "'" + n + "' wirklich löschen?", ui::kYesNo,
      form.caption);
  if (answer != ui::kResultYes) return;
  // The slot is emptied, not removed, and its item comes back with the free marker, so the list
  // keeps one item for each slot.
  ClearSlot(users[u]);
  list.RemoveItem(li);
  list.AddItem(UserListItem(users, u), u);
  list.listIndex = 0;
  ShowSlot();
}

void UserManagement::OnEvent(Control* control, Event event, int& key) {
  if (!control) return;
  const bool nameBox = pf::kName.Is(*control);
  const bool secret = pf::kPassword.Is(*control);
  const bool box = nameBox || secret;
  switch (event) {
    case Event::Click:
      if (pf::kUserList.Is(*control)) {
        ShowSlot();
      } else if (pf::kAdmin.Is(*control)) {
        ApplyEdit(2);
      } else if (pf::kRights.Has(control)) {
        ApplyEdit(3);
      } else if (pf::kOk.Is(*control)) {
        // A box that still has the focus hands its text over first.
        if (form.focused == form(pf::kName).Key()) ApplyEdit(0);
        // ApplyEdit(0) moves the focus to the password when it takes a new name, so this test can
        // hold even though the name box had the focus when OK was chosen.
        if (form.focused == form(pf::kPassword).Key()) ApplyEdit(1);
        bool lockedOut = false;
        const bool saved = SaveUsers(services, opened, users, &lockedOut);
        if (lockedOut) {
          ShowLockOutProblem(services);  // the dialog stays open
          break;
        }
        // Saved, or a disk changed by another program meanwhile (the box
        // has said so): the dialog closes either way, as cancelled then.
        form.result = saved ? ui::kResultOk : ui::kResultCancel;
        form.Unload();
      } else if (pf::kCancel.Is(*control)) {
        form.result = ui::kResultCancel;
        form.Unload();
      } else if (pf::kDelete.Is(*control)) {
        DeleteUser();
      }
      break;
    case Event::Change:
      if (box) DropUnstorable(services.ui, *control, secret, form.caption);
      // Runs after DropUnstorable, so it judges the text that is left. The frame opens while the
      // name is still being typed; the slot itself is taken only when the box loses the focus or
      // OK is chosen.
      if (nameBox) form(pf::kPasswordFrame).enabled = !TrimSpaces(control->text).empty();
      break;
    case Event::GotFocus:
      if (box) SelectAllText(*control);
      break;
    case Event::LostFocus:
      if (nameBox) ApplyEdit(0);
      if (secret) ApplyEdit(1);
      break;
    case Event::KeyPress:
      if (box) RefuseUnstorableKey(services.ui, key, secret, form.caption);
      break;
    default:
      break;
  }
}

std::optional<Sector1> ShowUserManagement(Services& services) {
  UserManagement dialog(services);
  dialog.Load();
  CenterForm(dialog.form);
  services.ui.ShowModal(dialog.form);
  // Closed as OK only once saved.
  if (dialog.form.result != ui::kResultOk) return std::nullopt;
  // By now opened is the sector SaveUsers wrote, no longer the one Load read.
  return dialog.opened;
}

}  // namespace varno
