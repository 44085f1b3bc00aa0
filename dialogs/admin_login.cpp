#include "dialogs/admin_login.h"

#include "dialogs/services.h"
#include "dialogs/text_entry.h"
#include "dialogs/text_utils.h"
#include "dialogs/users.h"
#include "base/markup.h"
#include "base/program_end.h"
#include "ui/forms.h"

namespace varno {

namespace {

using ui::Control;
using ui::Event;
using ui::Form;
using ui::Kind;
using ui::MakeControl;

void OnLoginEvent(Services& services, LoginEntry& entry, Form& form, Control* control, Event event,
                  int& key) {
  if (!control) return;
  const bool nameBox = login_tuev::kName.Is(*control);
  const bool pwBox = login_tuev::kPassword.Is(*control);
  auto ok = [&] {
    entry.EnteredName = PadTo(BoxText437(form(login_tuev::kName)), bootmgr::kUserNameLength);
    entry.EnteredPassword =
        PadTo(BoxText437(form(login_tuev::kPassword)), bootmgr::kUserPasswordLength);
    form.result = ui::kResultOk;
    form.Unload();
  };
  switch (event) {
    case Event::Click:
      if (login_tuev::kOk.Is(*control)) ok();
      if (login_tuev::kCancel.Is(*control)) EndProgram(kLoginRefusedExitCode);
      break;
    case Event::GotFocus:
      if (nameBox || pwBox) SelectAllText(*control);
      break;
    case Event::Change:
      if (nameBox || pwBox) DropUnstorable(services.ui, *control, pwBox, form.caption);
      break;
    case Event::KeyPress:
      if (!nameBox && !pwBox) break;
      if (key == ui::kKeyEnter) {
        key = 0;
        if (nameBox) form.SetFocus(login_tuev::kPassword);
        else ok();
      } else {
        RefuseUnstorableKey(services.ui, key, pwBox, form.caption);
      }
      break;
    default:
      break;
  }
}

}  // namespace

bool AdministratorAccepted(const UserList& users, const LoginEntry& entry) {
  for (const UserSlot& s : users)
    if (s.InUse && s.IsAdmin && s.UserName == entry.EnteredName &&
        s.Password == entry.EnteredPassword)
      return true;
  return false;
}

bool AnyAdministrator(const UserList& users) {
  for (const UserSlot& s : users)
    if (s.InUse && s.IsAdmin) return true;
  return false;
}

ui::Form MakeLoginTuev() {
  Form f;
  f.name = "LoginTuev";
  f.caption = "Administrator-Login";
  f.height = 13;
  f.width = 28;
  auto add = [&](Control c) { f.controls.push_back(std::move(c)); };
  add(MakeControl("Rahmen1", 0, Kind::Frame, "", 1, 1, 7, 24, 0, "Anmeldung"));
  add(MakeControl("Bezeichnung1", -1, Kind::Label, "Rahmen1(0)", 1, 1, 3, 10, 1,
                  "Name:          Passwort:"));
  add(MakeControl("AdminLoginNameBox", -1, Kind::TextBox, "Rahmen1(0)", 1, 12, 1, 8, 2, ""));
  add(MakeControl("AdminLoginPWBox", -1, Kind::TextBox, "Rahmen1(0)", 3, 12, 1, 6, 3, ""));
  add(MakeControl("Btn", 0, Kind::Button, "", 8, 13, 3, 12, 4, "&OK"));
  add(MakeControl("Btn", 1, Kind::Button, "", 8, 1, 3, 11, 5, "&Abbruch"));
  f(login_tuev::kPassword).password = true;
  // Escape, also in the text boxes, ends the program as "&Abbruch" does.
  f(login_tuev::kCancel).cancel = true;
  f.SetFocus(login_tuev::kName);
  return f;
}

void ShowLoginDialog(Services& services, LoginEntry& entry) {
  Form form = MakeLoginTuev();
  CenterForm(form);
  // The handler holds references to the caller's objects, which is sound because the form lives no
  // longer than this call.
  form.handler = [&services, &entry](Form& f, Control* control, Event event, int& key) {
    OnLoginEvent(services, entry, f, control, event, key);
  };
  services.ui.ShowModal(form);
}

bool AdministratorExists(Services& services) { return AnyAdministrator(LoadUsers(services)); }

void AdminLogin(Services& services) {
  const UserList users = LoadUsers(services);
  if (!AnyAdministrator(users)) return;
  LoginEntry entry;
  for (;;) {
    ShowLoginDialog(services, entry);
    if (AdministratorAccepted(users, entry)) return;
    const int answer = services.ui.ShowMessage(
        ExpandMarkup("Name bzw. Passwort nicht akzeptiert!\\nMöchten Sie es nocheinmal versuchen?"),
        ui::kYesNo, ui::kProgramTitle);
    if (answer != ui::kResultYes) EndProgram(kLoginRefusedExitCode);
  }
}

}  // namespace varno
