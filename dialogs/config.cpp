#include "dialogs/config.h"

#include <algorithm>

#include "dialogs/services.h"
#include "dialogs/track_writer.h"
#include "platform/disk_service.h"
#include "platform/machine.h"
#include "platform/tones.h"
#include "bootmgr/sector_view.h"
#include "dialogs/admin_login.h"
#include "dialogs/text_entry.h"
#include "dialogs/text_utils.h"
#include "dialogs/users.h"
#include "base/cp437.h"
#include "base/markup.h"
#include "base/text.h"
#include "dialogs/version.h"
#include "ui/forms.h"

namespace varno {

namespace {

using ui::Control;
using ui::Event;
using ui::Form;
using ui::Kind;
using ui::MakeControl;

// The check boxes of the option byte: member of conf_tuev::kOptions and
// bit. Member 3 is the mode byte's hiding bit, member 4 does not exist.
struct OptionBox {
  int index;
  std::uint32_t bit;
};
// Fill and Save both walk this table, so one row serves both directions. The first number is the
// control's index, not the row: the fourth row belongs to BmProp(7). Save builds the option byte
// from zero, so a bit without a row here is stored as 0.
constexpr OptionBox kOptionBoxes[] = {
    {0, bootmgr::kOptBeep},          {1, bootmgr::kOptKeyClick},
    {2, bootmgr::kOptAutoSelect},    {7, bootmgr::kOptStartPause},
    {5, bootmgr::kOptGraphicEffects}, {6, bootmgr::kOptExtraInfos},
    {8, bootmgr::kOptGermanKeyboard},
};

}  // namespace

ui::Form MakeConfTuev() {
  Form f;
  f.name = "ConfTuev";
  f.height = 23;
  f.width = 78;
  auto add = [&](Control c) { f.controls.push_back(std::move(c)); };
  add(MakeControl("Rahmen2", -1, Kind::Frame, "", 1, 1, 9, 44, 22, "Allgemeine Einstellungen"));
  add(MakeControl("BmProp", 0, Kind::CheckBox, "Rahmen2", 1, 1, 1, 27, 0, "&Beep beim BM-Start"));
  add(MakeControl("BmProp", 7, Kind::CheckBox, "Rahmen2", 2, 1, 1, 36, 1,
                  "Start-&Pause für BIOS-Anzeige"));
  add(MakeControl("BmProp", 1, Kind::CheckBox, "Rahmen2", 3, 1, 1, 27, 2, "Tasten-&Klick "));
  add(MakeControl("BmProp", 6, Kind::CheckBox, "Rahmen2", 4, 1, 1, 27, 3,
                  "Zusatz&infos im BM-Menü"));
  add(MakeControl("BmProp", 8, Kind::CheckBox, "Rahmen2", 5, 1, 1, 36, 4,
                  "Dt. &Tastaturteiber installieren "));
  add(MakeControl("BmProp", 5, Kind::CheckBox, "Rahmen2", 6, 1, 1, 27, 5, "&Grafische Effekte"));
  add(MakeControl("Rahmen3", -1, Kind::Frame, "", 10, 1, 11, 44, 30, "Benutzereinstellungen"));
  add(MakeControl("UserTypeOpt", 0, Kind::OptionButton, "Rahmen3", 1, 1, 1, 31, 6,
                  "&Einzelanwender OHNE Login"));
  add(MakeControl("BmProp", 2, Kind::CheckBox, "Rahmen3", 2, 5, 1, 32, 7,
                  "A&utom. Auswahl nach 10 sec"));
  add(MakeControl("BmProp", 3, Kind::CheckBox, "Rahmen3", 3, 5, 1, 37, 8,
                  "&Zusätzl. prim. Part verstecken"));
  add(MakeControl("UserTypeOpt", 1, Kind::OptionButton, "Rahmen3", 5, 1, 1, 37, 9,
                  "&Mehrere Anwender MIT Login"));
  add(MakeControl("Btn", 2, Kind::Button, "Rahmen3", 6, 5, 3, 28, 10,
                  "Benutzer-&Verwaltung öffnen"));
  add(MakeControl("Rahmen1", -1, Kind::Frame, "", 1, 46, 17, 29, 21, "Partitionsnamen"));
  add(MakeControl("Bezeichnung1", 1, Kind::Label, "Rahmen1", 1, 1, 1, 3, 24, "1:"));
  add(MakeControl("Bezeichnung1", 4, Kind::Label, "Rahmen1", 3, 1, 1, 3, 27, "2:"));
  add(MakeControl("Bezeichnung1", 3, Kind::Label, "Rahmen1", 5, 1, 1, 3, 26, "3:"));
  add(MakeControl("Bezeichnung1", 2, Kind::Label, "Rahmen1", 7, 1, 1, 3, 25, "4:"));
  for (int i = 0; i < 4; ++i)
    add(MakeControl("Eingabe", i, Kind::TextBox, "Rahmen1", 1 + 2 * i, 4, 1, 22, 11 + i, ""));
  add(MakeControl("Bezeichnung3", -1, Kind::Label, "Rahmen1", 9, 1, 6, 25, 23,
                  "Je Eintrag sind 20 Zei- chen zugelassen. Die Rei- henfolge entspricht der "
                  "im MBR. Sie kann über die Menütasten im Hauptfen- ster geändert werden."));
  add(MakeControl("Btn", 1, Kind::Button, "", 18, 46, 3, 14, 15, "&Abbruch"));
  add(MakeControl("Btn", 0, Kind::Button, "", 18, 61, 3, 14, 16, "&OK"));
  f(conf_tuev::kUserType[0]).value = 1;
  f(conf_tuev::kUserManagement).enabled = false;
  f(conf_tuev::kCancel).cancel = true;
  return f;
}

// The handler captures this object's address, so a Configuration must stay where it was built
// while its form is in use. The flag is held by reference and must outlive the dialog.
Configuration::Configuration(Services& s, bool& multiUser)
    : services(s), multiUserFlag(multiUser), form(MakeConfTuev()) {
  form.handler = [this](Form&, Control* control, Event event, int& key) {
    OnEvent(control, event, key);
  };
}

void Configuration::Load() {
  form.caption = "Konfiguration";
  CenterForm(form);
  SelectUserType(multiUserFlag ? 1 : 0);
}

// Sets both buttons explicitly so that exactly one is selected, then applies the dependent
// enabling. Any k other than 0 means multi-user.
void Configuration::SelectUserType(int k) {
  form(conf_tuev::kUserType[0]).value = k == 0 ? 1 : 0;
  form(conf_tuev::kUserType[1]).value = k == 0 ? 0 : 1;
  UserTypeChosen(k);
}

// Changes only what can be operated, not what is checked: a box disabled here keeps its value, and
// that value still reaches the disk through Save.
void Configuration::UserTypeChosen(int k) {
  chosenMultiUser = k != 0;
  form(conf_tuev::kUserManagement).enabled = chosenMultiUser;
  form(conf_tuev::kHidePrimaries).enabled = !chosenMultiUser;
  form(conf_tuev::kAutoSelect).enabled = !chosenMultiUser;
}

void Configuration::Fill() {
  ReadSector1(services, opened.data());
  const bootmgr::ConstSectorView v(opened.data());
  for (int i = 0; i < static_cast<int>(bootmgr::kEntryNameCount); ++i) {
    Control& box = form(conf_tuev::kEntryNames[i]);
    box.text = Cp437ToUtf8(TrimSpaces(v.EntryName(i)));
    box.selStart = ui::txt::CharCount(box.text);
    box.selLength = 0;
  }
  const std::uint8_t m = v.ModeByte();
  form(conf_tuev::kHidePrimaries).value = (m & bootmgr::kModeHidePrimaries) ? 1 : 0;
  if (m & bootmgr::kModeMultiUser) SelectUserType(1);
  const std::uint8_t f = v.OptionByte();
  for (const OptionBox& b : kOptionBoxes)
    form(conf_tuev::kOptions[b.index]).value = (f & b.bit) ? 1 : 0;
}

bool Configuration::Save() {
  // Disabled boxes count with their checked state.
  std::uint8_t f = 0;
  for (const OptionBox& b : kOptionBoxes)
    if (form(conf_tuev::kOptions[b.index]).value) f = static_cast<std::uint8_t>(f | b.bit);

  // The sector the dialog opened on, with the dialog's fields put in: a
  // byte another program changed while the dialog was open is never
  // written over (the writer compares the disk with it first).
  Sector1 sector = opened;
  diskChanged = false;
  // Login mode without a user would lock everybody out at boot: never
  // stored (the user table as the dialog knows it, which is the disk's
  // unless the writer finds the disk changed).
  if (chosenMultiUser && !AnyUser(UsersFromSector(sector.data()))) return false;
  const bootmgr::SectorView v(sector.data());
  for (int i = 0; i < static_cast<int>(bootmgr::kEntryNameCount); ++i) {
    const std::string t = TrimSpaces(BoxText437(form(conf_tuev::kEntryNames[i])));
    v.SetEntryName(i, std::string_view(t).substr(0, bootmgr::kEntryNameTextLength));
  }
  v.SetOptionByte(f);
  std::uint8_t m = v.ModeByte();
  m = static_cast<std::uint8_t>(chosenMultiUser ? (m | bootmgr::kModeMultiUser)
                                                : (m & ~bootmgr::kModeMultiUser));
  m = static_cast<std::uint8_t>(form(conf_tuev::kHidePrimaries).value
                                    ? (m | bootmgr::kModeHidePrimaries)
                                    : (m & ~bootmgr::kModeHidePrimaries));
  v.SetModeByte(m);
  if (!WriteSector1(services, opened.data(), sector.data(), true, "Schreibe die Konfiguration")) {
    diskChanged = true;
    return false;
  }
  opened = sector;
  multiUserFlag = chosenMultiUser;
  return true;
}

// Without a user in the table the dialog stays open after the message, so the user type can be
// changed or a user added.
void Configuration::OkClicked() {
  if (!Save()) {
    if (diskChanged) {
      // A disk changed by another program meanwhile: nothing saved, the
      // dialog closes as cancelled (its fields show the disk as it was).
      form.result = ui::kResultCancel;
      form.Unload();
      return;
    }
    ShowConfigurationProblem(services);
    return;
  }
  form.result = ui::kResultOk;
  form.Unload();
}

void Configuration::OpenUserManagement() {
  if (!ZuriInstalled(services.disk, services.ui, services.machine, kThisVersion)) {
    ShowVersionConflict(services.ui, services.machine);
    return;
  }
  Fill();
  // What the user management saved is this dialog's sector from then on.
  if (const std::optional<Sector1> saved = ShowUserManagement(services)) opened = *saved;
}

void Configuration::OnEvent(Control* control, Event event, int& key) {
  if (!control) return;
  const bool nameBox = conf_tuev::kEntryNames.Has(control);
  switch (event) {
    case Event::Click:
      if (conf_tuev::kUserType.Has(control)) {
        SelectUserType(control->index);
      } else if (conf_tuev::kOk.Is(*control)) {
        OkClicked();
      } else if (conf_tuev::kCancel.Is(*control)) {
        form.result = ui::kResultCancel;
        form.Unload();
      } else if (conf_tuev::kUserManagement.Is(*control)) {
        if (control->enabled) OpenUserManagement();
      }
      break;
    case Event::GotFocus:
      if (nameBox) SelectAllText(*control);
      break;
    case Event::Change:
      if (nameBox) DropUnstorable(services.ui, *control, false, form.caption);
      break;
    case Event::KeyPress:
      if (!nameBox) break;
      if (key == ui::kKeyEnter) {
        key = 0;
        OkClicked();
      } else {
        RefuseUnstorableKey(services.ui, key, false, form.caption);
      }
      break;
    default:
      break;
  }
}

void OpenConfiguration(Services& services, bool& multiUserFlag) {
  if (!ZuriInstalled(services.disk, services.ui, services.machine, kThisVersion)) {
    ShowVersionConflict(services.ui, services.machine);
    return;
  }
  Configuration dialog(services, multiUserFlag);
  // Load has to come before Fill: it selects the type from the program's flag, and Fill then
  // changes it only if the disk says multi-user.
  dialog.Load();
  dialog.Fill();
  services.ui.ShowModal(dialog.form);
}

void ShowConfigurationProblem(Services& services) {
  BiosBell(services.machine);
  services.ui.ShowMessage(
      ExpandMarkup("Sie haben unter 'Benutzereinstellungen' die Betriebsart \\n'Start MIT Login' "
                   "gewählt, aber noch keinen einzigen \\nAnwendernamen angelegt.\\n\\n"
                   "Dadurch würden Sie sich vom System ausschließen, da Sie \\nsich nie anmelden "
                   "könnten!\\n\\n"
                   "Wählen Sie also entweder den Modus 'Start OHNE Login' - \\noder legen Sie "
                   "zumindest einen Anwender über die \\nBenutzerverwaltung an. "),
      ui::kOkOnly, "Konfigurationsproblem");
}

}  // namespace varno
