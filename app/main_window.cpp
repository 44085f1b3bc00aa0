#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/text.h"

#include "app/app.h"
#include "app/read_only.h"
#include "platform/platform_options.h"
#include "platform/disk_probe.h"
#include "base/markup.h"
#include "dialogs/version.h"
#include "dialogs/fatal.h"
#include "dialogs/track_writer.h"
#include "platform/tones.h"
#include "base/program_end.h"
#include "trackops/track_plans.h"

namespace varno {

namespace {

using ui::Control;
using ui::Event;
using ui::Form;
using ui::Kind;
using ui::MakeControl;

const std::string kUpArrow = "\u2191";    // character 18h
const std::string kDiamond = "\u2666";    // character 04h

// The status pane's characters in a row: one column of the box is its
// scroll bar.
int StatusRowWidth(const Control& status) { return status.width - 1; }

std::string StatusText(const App& app, Services& services, const DiskPicture& m, bool readOnly) {
  // Which disk, and (a property of it) whether it can be written, first:
  // the six rows of the pane show them with the size and the boot manager.
  std::string text;
  if (!app.DiskName.empty())
    text += DiskNameLine(app.DiskName, app.DiskIsDevice, StatusRowWidth(app.mainForm(kStatus))) +
            LineBreak;
  if (readOnly) text += kReadOnlyStatusLine + LineBreak;
  text += LayoutStatusLine(m);
  text += "■ Die";
  if (services.disk.CountHardDisks() > 1) text += " 1.";
  text += " Festplatte hat eine Größe von " + m.DiskSizeText + " (" + m.CylinderText +
          " Spuren, " + m.HeadText + " Köpfe und " + m.SectorText + " Sektoren je Spur)." +
          LineBreak;
  text += "■ Das VARNO-Boot-Menü ist ";
  if (!m.manager.installed) text += "nicht ";
  text += "installiert. " + LineBreak;
  if (InterruptedInstall(m))
    text += "■ Eine Installation des Boot-Menüs kam nicht zu Ende: \"Entfernen\" stellt den "
            "Boot-Track von der Diskette wieder her." +
            LineBreak;
  text += FileSystemStatusLine(m.content);
  if (m.ExtensionsPresent && !m.ExtendedGeometryValid) {
    text += "■ Hinweis:" + LineBreak +
            "Die erweiterten Parameter dieser Platte konnten aufgrund eines veralteten BIOS "
            "nicht gelesen werden."
            "Die Angaben über Zylinder, Köpfe und Sektoren stellen lediglich Werte dar, um die "
            "Kompatibilität bis 8 GByte zu wahren." +
            LineBreak;
  }
  const std::tm now = services.machine.Now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d", now.tm_mon + 1, now.tm_mday,
                now.tm_year + 1900);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
  text += LineBreak + "[" + stamp + kDiamond + clock + "]" + LineBreak;
  return text;
}

const std::string kOccupancyEnd = "  belegt (A = Aktive Partition).";

// The occupancy sentence on its two lines: a sentence longer than the first
// line (the 39 characters of "└>Keine von 4 ... ist") gives its last word
// to the second, which then reads "  ist belegt ...".
void OccupancyLines(Form& f, int usedCount) {
  std::string first = OccupancyText(usedCount), second = kOccupancyEnd;
  const std::size_t blank = first.rfind(' ');
  if (ui::txt::CharCount(first) > f(kHints[1]).width && blank != std::string::npos) {
    second = "  " + first.substr(blank + 1) + kOccupancyEnd.substr(1);
    first.erase(blank);
  }
  f(kHints[1]).text = first;
  f(kHints[2]).text = second;
}

// Load is handled ahead of the null test, so it works without a control. key is a reference: the
// zero stored for the status pane goes back to the caller.
void MainFormEvent(App& app, Form&, Control* control, Event event, int& key) {
  if (event == Event::Load) {
    MainWindowShown(app);
    return;
  }
  if (!control) return;
  if (event == Event::Click && kButtons.Has(control)) {
    DispatchButton(app, control->index);
  } else if (event == Event::KeyPress && kStatus.Is(*control)) {
    key = 0;  // the pane is read-only
  }
}

}  // namespace

std::string ShownPath(const std::string& path, int width) {
  std::u32string name = ui::txt::Decode(path);
  // A line break or another control character in a file name would break
  // the line or act on the terminal.
  for (char32_t& c : name)
    if (c < 0x20 || c == 0x7F) c = U'?';
  const std::size_t room = static_cast<std::size_t>(std::max(2, width));
  if (name.size() > room) {
    std::u32string tail = name.substr(name.size() - (room - 1));
    if (const std::size_t slash = tail.find(U'/'); slash != std::u32string::npos && slash > 0 &&
                                                   slash + 1 < tail.size())
      tail.erase(0, slash);
    name = U"…" + tail;
  }
  return ui::txt::Encode(name);
}

std::string DiskNameLine(const std::string& path, bool device, int width) {
  const std::string prefix = device ? "■ Gerät: " : "■ Abbild: ";
  return prefix + ShownPath(path, width - ui::txt::CharCount(prefix));
}

ui::Form MakeMainForm() {
  Form f;
  f.name = "MainForm";
  f.top = 0;
  f.left = 0;
  f.width = 80;
  f.height = 25;
  f.modal = false;
  auto add = [&](Control c) { f.controls.push_back(std::move(c)); };
  // The buttons take their captions from the button table.
  auto button = [&](int index, const char* frame, int top, int left, int height, int width,
                    int tab) {
    add(MakeControl(kButtons.name, index, Kind::Button, frame, top, left, height, width, tab,
                    ButtonTable()[index].caption));
  };
  add(MakeControl("Rahmen3", -1, Kind::Frame, "", 1, 0, 14, 42, 0, "Aktuelle &Plattenaufteilung"));
  add(MakeControl(kPartLst.name, kPartLst.index, Kind::ListBox, "Rahmen3", 0, 1, 9, 38, 1, ""));
  // Three lines in one column: the "│" of the first runs into the "└" of
  // the second, whose sentence the third ends (OccupancyLines).
  add(MakeControl(kHints.name, 0, Kind::Label, "Rahmen3", 9, 2, 1, 37, 18, ""));
  add(MakeControl(kHints.name, 1, Kind::Label, "Rahmen3", 10, 2, 1, 37, 20, ""));
  add(MakeControl(kHints.name, 2, Kind::Label, "Rahmen3", 11, 2, 1, 37, 21, ""));
  add(MakeControl("Rahmen4", -1, Kind::Frame, "", 15, 0, 8, 42, 15, "Status&bericht"));
  add(MakeControl(kStatus.name, kStatus.index, Kind::TextBox, "Rahmen4", 0, 1, 6, 38, 16, ""));
  add(MakeControl("Rahmen2", -1, Kind::Frame, "", 1, 43, 11, 35, 17, "Partition"));
  button(0, "Rahmen2", 0, 1, 3, 15, 2);
  button(1, "Rahmen2", 0, 17, 3, 15, 3);
  button(10, "Rahmen2", 3, 1, 3, 7, 4);
  button(9, "Rahmen2", 3, 9, 3, 7, 5);
  button(2, "Rahmen2", 3, 17, 3, 15, 6);
  button(11, "Rahmen2", 6, 1, 3, 15, 7);
  button(12, "Rahmen2", 6, 17, 3, 15, 8);
  add(MakeControl("Rahmen5", -1, Kind::Frame, "", 12, 43, 8, 35, 22, "Boot-Menü"));
  button(3, "Rahmen5", 0, 1, 3, 15, 9);
  button(4, "Rahmen5", 0, 17, 3, 15, 10);
  button(5, "Rahmen5", 3, 1, 3, 31, 11);
  button(7, "", 20, 43, 3, 10, 12);
  button(8, "", 20, 55, 3, 10, 13);
  button(6, "", 20, 67, 3, 11, 14);
  add(MakeControl(kOrderList.name, kOrderList.index, Kind::ListBox, "", 26, 2, 4, 39, 19, ""));
  Control& status = f(kStatus);
  status.multiLine = true;
  status.readOnly = true;
  // The rows are table lines: a letter typed in the list is a hot key.
  f(kPartLst).letterSearch = false;
  Control& order = f(kOrderList);
  order.sorted = true;
  order.visible = false;
  return f;
}

void RefreshDiskView(App& app) {
  PartitionModel& m = app.model;
  Form& f = app.mainForm;
  static_cast<DiskPicture&>(m) = ReadPictureOrEnd(app.services);
  f(kStatus).text = StatusText(app, app.services, m, app.ReadOnlyDisk);

  // Only a disk that is ever written is offered the correction: on any
  // other kind the missing 55h AAh belongs to what is there instead.
  if (m.Writable() && !m.HasSignature()) {
    const int answer = app.services.ui.ShowMessage(
        "Der Master Boot Sector hat keine gültige Signatur ($AA55)." + LineBreak +
            "Dieser Punkt wird von VARNO jetzt korrigiert.",
        ui::kOkCancel, ui::kProgramTitle);
    if (answer == ui::kResultOk) m.Sector().SetBootSignature();
  }
  m.MultiUserFlag = (m.Sector().ModeByte() & bootmgr::kModeMultiUser) != 0;

  Control& order = f(kOrderList);
  order.Clear();
  for (const ListRow& row : m.Rows)
    if (row.kind == ListRow::Kind::Partition) order.AddItem(OrderListItem(m, row), row.entry);

  OccupancyLines(f, m.UsedCount);
  const ButtonFacts facts{m.UsedCount, m.manager.installed, InterruptedInstall(m)};
  for (const ButtonRow& row : ButtonTable())
    f(kButtons[row.index]).enabled = row.enabled == nullptr || row.enabled(facts);

  Control& rows = f(kPartLst);
  rows.Clear();
  for (const ListRow& row : m.Rows) rows.AddItem(row.text, RowItemValue(row));
}

bool WriteTable(App& app, const Sector1& sector) {
  if (!WriteSector1(app.services, app.model.SectorOnDisk.data(), sector.data(), false, kWritingTable))
    return false;
  RefreshDiskView(app);
  return true;
}

void PrepareMainWindow(App& app) {
  app.mainForm = MakeMainForm();
  Form& f = app.mainForm;
  f.caption = ui::kProgramTitle;
  f(kHints[0]).text = "│  └>Die Reihenfolge im Boot-Menü.";
  f(kHints[2]).text = kOccupancyEnd;
  f(kButtons[9]).text += kUpArrow;
  f.handler = [&app](Form& form, Control* control, Event event, int& key) {
    MainFormEvent(app, form, control, event, key);
  };
  RefreshDiskView(app);
}

void MainWindowShown(App& app) {
  app.services.ui.Update(app.mainForm);  // on screen before any box of the start word
  ParseStartParameter(app);
  const BootManagerState& manager = app.model.manager;
  // An installed boot manager of a different version gets neither the login nor the info box.
  if (manager.installed) {
    if (manager.thisVersion && app.administratorLogin)
      app.administratorLogin(app);
  } else if (app.openInfo) {
    app.openInfo(app);
  }
  app.mainForm.SetFocus(kButtons[7]);
}

void RunProgram(App& app) {
  PrepareMainWindow(app);
  app.services.ui.RunMain(app.mainForm);
}

// No main loop runs here, so no Load event brings the start word; it is parsed directly. The form
// is still needed, as refreshing the view fills its controls.
void RunFastInstallWithoutWindow(App& app) {
  PrepareMainWindow(app);
  ParseStartParameter(app);
  EndProgram(0);  // the start word ends the program itself
}

bool IsFastInstallWord(const std::string& word) {
  return ClassifyStartWord(word) == StartWord::kFastInstall;
}

// Only the space separates words; quotes and tabs stay part of them. Runs of spaces yield no empty
// words: "  a  b" gives "a" and "b".
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < commandLine.size()) {
    if (commandLine[i] == ' ') {
      ++i;
      continue;
    }
    // The last word has no space behind it; find then returns npos, which min turns into the
    // length of the line.
    const std::size_t end = std::min(commandLine.find(' ', i), commandLine.size());
    words.push_back(commandLine.substr(i, end - i));
    i = end;
  }
  return words;
}

void ParseStartParameter(App& app) {
  app.StartArgs = SplitCommandLine(app.CommandLine);
  if (app.StartArgs.empty()) return;
  const std::string& word = app.StartArgs.front();
  const StartWord kind = ClassifyStartWord(word);
  if (kind == StartWord::kFastInstall) {
    if (app.model.manager.installed && app.model.manager.thisVersion && app.administratorLogin)
      app.administratorLogin(app);
    app.FastInstall = true;
    // Asked to end before the installation began: it does not begin.
    if (const int sig = app.services.machine.EndSignal(); sig != 0) EndProgram(128 + sig);
    DispatchButton(app, 3);
    EndProgram(0);
  } else if (kind == StartWord::kTest) {
    ShowVersionConflict(app.services.ui, app.services.machine);
  } else if (kind == StartWord::kDebug) {
    // accepted, no effect
  } else {
    FatalError(app.services.ui, app.services.machine, "Der Startparameter '" + word + "' ist unbekannt.");
  }
}

void DispatchButton(App& app, int index) {
  if (index < 0 || index >= kButtonCount || !app.operations[index]) return;
  if (app.WritingGuarded && IsWritingOperation(index) && RefuseWriting(app)) return;
  app.operations[index](app);
  // What the kernel did not take of a table the operation wrote.
  if (!app.KernelRefusal.empty()) {
    WarningBeep(app.services.machine);
    app.services.ui.ShowMessage(std::exchange(app.KernelRefusal, {}), ui::kOkOnly + ui::kCritical,
                                ui::kProgramTitle);
  }
}

// True means stay in the program. An empty table asks nothing, and one used entry with any nonzero
// status is enough to skip the question.
bool ConfirmNoActivePartition(Services& services, const DiskPicture& m) {
  if (m.UsedCount == 0) return false;
  for (int k = 1; k <= static_cast<int>(bootmgr::kPartitionEntryCount); ++k)
    if (m.EntryType(k) != 0 && m.EntryStatus(k) != 0) return false;
  WarningBeep(services.machine);
  const int answer = services.ui.ShowMessage(
      ExpandMarkup("Bitte beachten Sie:\\n\\nEs wurde keine der bestehenden Partitionen als "
                   "'aktiv' markiert.\\nDadurch kann von der Festplatte selbst nach einer "
                   "Formatierung\\nnicht gestartet werden!\\n\\nWollen Sie wirklich das "
                   "Programm verlassen?"),
      ui::kYesNo + ui::kDefaultButton2, ui::kProgramTitle);
  return answer == ui::kResultNo;
}

// Asks only if the table was changed and the system does not have the new one yet. Any answer but
// yes returns to the caller.
void OfferRestart(Services& services, const PartitionModel& model, bool systemHasNewTable) {
  if (!model.TableChanged || systemHasNewTable) return;
  WarningBeep(services.machine);
  const int answer = services.ui.ShowMessage(
      ExpandMarkup("Sie haben die Partitionstabelle der 1. Festplatte\\nverändert. Deshalb ist "
                   "es ratsam jetzt einen\\nSystemneustart durchzuführen. Andernfalls kann es "
                   "zu\\nFehlverhalten des Programmes FORMAT kommen.\\n"
                   "Für den Fall, daß Sie VARNO nicht unter DOS ausführen,\\nsollten Sie das "
                   "zugrundeliegende Betriebssystem zuerst\\nbeenden und von Hand einen "
                   "Neustart durchführen.\\n\\Soll jetzt ein automatischer Systemneustart\\n"
                   "durchgeführt werden?"),
      ui::kYesNo, ui::kProgramTitle);
  if (answer == ui::kResultYes) services.machine.RestartMachine();
}

// The question that can still cancel comes first, so no restart is offered to someone who then
// stays.
void LeaveProgram(App& app) {
  if (ConfirmNoActivePartition(app.services, app.model)) return;
  OfferRestart(app.services, app.model, app.SystemHasNewTable);
  EndProgram(0);
}

int SelectedRowIndex(const ui::Form& mainForm) { return mainForm(kPartLst).listIndex; }

// The bounds test covers both no selection and an index beyond the current rows; either gives a
// default RowIdentity.
RowIdentity SelectedRow(const ui::Form& mainForm) {
  const Control& list = mainForm(kPartLst);
  if (list.listIndex < 0 || list.listIndex >= list.ListCount()) return {};
  return RowOfItemValue(list.ItemData(list.listIndex));
}

void NoPartitionSelectedBox(Services& services) {
  WarningBeep(services.machine);
  services.ui.ShowMessage("Wählen Sie zuerst eine bestehende Partition" + LineBreak +
                              "aus der Liste links oben aus.",
                          ui::kInformation, ui::kProgramTitle);
}

void NoFreeAreaSelectedBox(Services& services) {
  WarningBeep(services.machine);
  services.ui.ShowMessage("Wählen Sie zuerst einen freien Speicherbereich" + LineBreak +
                              "aus der Liste links oben aus.",
                          ui::kInformation, ui::kProgramTitle);
}

// Returns the slot 1 to 4, or 0 once the user has been told to select a partition, so callers can
// simply return on 0.
int SelectedEntry(Services& services, const ui::Form& mainForm) {
  const RowIdentity row = SelectedRow(mainForm);
  if (row.kind != ListRow::Kind::Partition) {
    NoPartitionSelectedBox(services);
    return 0;
  }
  return row.slot;
}

// p counts from 1 and the list from 0: p = 1 reads item 0. Positions outside the list give 0,
// which is no valid slot.
int EntryAtOrderPosition(const ui::Form& mainForm, int p) {
  const Control& order = mainForm(kOrderList);
  if (p < 1 || p > order.ListCount()) return 0;
  return static_cast<int>(order.ItemData(p - 1));
}

}  // namespace varno
