#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/app.h"
#include "app/read_only.h"
#include "platform/disk_probe.h"
#include "base/markup.h"
#include "dialogs/version.h"
#include "dialogs/fatal.h"
#include "platform/tones.h"
#include "base/program_end.h"

namespace varno {

namespace {

using ui::Control;
using ui::Event;
using ui::Form;
using ui::Kind;
using ui::MakeControl;

const std::string kUpArrow = "\u2191";    // character 18h
const std::string kDiamond = "\u2666";    // character 04h

// Reads the geometry into the model; ends the program when it cannot.
void ReadDiskGeometry(App& app) {
  PartitionModel& m = app.model;
  DiskGeometry g;
  if (app.services.disk.GetDriveGeometry(kHardDisk, g) != 0)
    FatalError(app.services.ui, app.services.machine, "Die Laufwerksparameter konnten nicht eingelesen werden.");
  m.Cylinders = g.Cylinders;
  m.Heads = g.Heads;
  m.SectorsPerTrack = g.SectorsPerTrack;

  m.ExtensionsPresent = app.services.disk.QueryDiskExtensions(kHardDisk) / 256 != 0;
  m.ExtendedGeometryValid = false;
  if (m.ExtensionsPresent) {
    ExtendedParameterBuffer buffer;
    const DiskStatus status = app.services.disk.GetExtendedDriveParameters(kHardDisk, buffer);
    if (status != 0)
      FatalError(app.services.ui, app.services.machine,
                 "Die erweiterten Festplattenparameter konnten\\nnicht ermittelt werden (Code" +
                     NumberText(status) + ").");
    using bootmgr::ReadLe32;
    const std::uint32_t c = ReadLe32(&buffer[4]), h = ReadLe32(&buffer[8]),
                        s = ReadLe32(&buffer[12]);
    if (c != 0 && h != 0 && s != 0) {
      m.ExtendedGeometryValid = true;
      m.CylinderText = std::to_string(c);
      m.HeadText = std::to_string(h);
      m.SectorText = std::to_string(s);
      const std::int64_t total = std::int64_t{c} * h * s;
      m.DiskSizeText = FormatSize(static_cast<double>(total) * 512.0, app.services.machine.DecimalSeparator());
      // An MBR addresses no sector beyond 2^32 - 1.
      m.TotalSectors = std::min(total, kMbrAddressLimit);
      return;
    }
  }
  m.CylinderText = std::to_string(m.Cylinders);
  m.HeadText = std::to_string(m.Heads);
  m.SectorText = std::to_string(m.SectorsPerTrack);
  m.TotalSectors = std::int64_t{m.Cylinders} * m.Heads * m.SectorsPerTrack;
  m.DiskSizeText =
      FormatSize(static_cast<double>(m.TotalSectors) * 512.0, app.services.machine.DecimalSeparator());
}

std::string StatusText(App& app) {
  const PartitionModel& m = app.model;
  std::string text = "■ Die";
  if (app.services.disk.CountHardDisks() > 1) text += " 1.";
  text += " Festplatte hat eine Größe von " + m.DiskSizeText + " (" + m.CylinderText +
          " Spuren, " + m.HeadText + " Köpfe und " + m.SectorText + " Sektoren je Spur)." +
          LineBreak;
  text += "■ Das VARNO-Boot-Menü ist ";
  if (!ZuriInstalled(app.services.disk, app.services.ui, app.services.machine, kAnyVersion)) text += "nicht ";
  text += "installiert. " + LineBreak;
  text += FileSystemStatusLine(ProbeDiskStart(app.services.disk, m.SectorsPerTrack));
  if (m.ExtensionsPresent && !m.ExtendedGeometryValid) {
    text += "■ Hinweis:" + LineBreak +
            "Die erweiterten Parameter dieser Platte konnten aufgrund eines veralteten BIOS "
            "nicht gelesen werden."
            "Die Angaben über Zylinder, Köpfe und Sektoren stellen lediglich Werte dar, um die "
            "Kompatibilität bis 8 GByte zu wahren." +
            LineBreak;
  }
  if (app.ReadOnlyDisk) text += kReadOnlyStatusLine + LineBreak;
  const std::tm now = app.services.machine.Now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d", now.tm_mon + 1, now.tm_mday,
                now.tm_year + 1900);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
  text += LineBreak + "[" + stamp + kDiamond + clock + "]" + LineBreak;
  return text;
}

void MainFormEvent(App& app, Form&, Control* control, Event event, int& key) {
  if (event == Event::Load) {
    MainWindowShown(app);
    return;
  }
  if (!control) return;
  if (event == Event::Click && control->name == "Btn") {
    DispatchButton(app, control->index);
  } else if (event == Event::KeyPress && control->name == "Status") {
    key = 0;  // the pane is read-only
  }
}

}  // namespace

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
    add(MakeControl("Btn", index, Kind::Button, frame, top, left, height, width, tab,
                    ButtonTable()[index].caption));
  };
  add(MakeControl("Rahmen3", -1, Kind::Frame, "", 1, 0, 14, 42, 0, "Aktuelle &Plattenaufteilung"));
  add(MakeControl("PartLst", 0, Kind::ListBox, "Rahmen3", 0, 1, 9, 38, 1, ""));
  add(MakeControl("Hinweis", 0, Kind::Label, "Rahmen3", 9, 2, 1, 37, 18, ""));
  // The occupancy sentence is up to 39 characters ("└>Keine von 4 ... ist"): the
  // label takes the frame's whole inner width so that no word is lost.
  add(MakeControl("Hinweis", 1, Kind::Label, "Rahmen3", 10, 1, 1, 39, 20, ""));
  add(MakeControl("Hinweis", 2, Kind::Label, "Rahmen3", 11, 2, 1, 37, 21, ""));
  add(MakeControl("Rahmen4", -1, Kind::Frame, "", 15, 0, 8, 42, 15, "Status&bericht"));
  add(MakeControl("Status", -1, Kind::TextBox, "Rahmen4", 0, 1, 6, 38, 16, ""));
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
  add(MakeControl("PartLst", 1, Kind::ListBox, "", 26, 2, 4, 39, 19, ""));
  Control& status = f("Status");
  status.multiLine = true;
  status.readOnly = true;
  Control& order = f("PartLst", 1);
  order.sorted = true;
  order.visible = false;
  return f;
}

void RefreshDiskView(App& app) {
  PartitionModel& m = app.model;
  Form& f = app.mainForm;
  ReadDiskGeometry(app);
  f("Status").text = StatusText(app);

  if (app.services.disk.ReadSectors(kHardDisk, 0, 0, 1, 1, m.MbrImage.data()) != 0)
    DiskReadFailed(app.services.ui, app.services.machine);
  if (!m.HasSignature()) {
    const int answer = app.services.ui.ShowMessage(
        "Der Master Boot Sector hat keine gültige Signatur ($AA55)." + LineBreak +
            "Dieser Punkt wird von VARNO jetzt korrigiert.",
        ui::kOkCancel, ui::kProgramTitle);
    if (answer == ui::kResultOk) m.Sector().SetBootSignature();
  }
  m.MultiUserFlag = (m.Sector().ModeByte() & bootmgr::kModeMultiUser) != 0;

  BuildRows(m, app.services.machine.DecimalSeparator());
  Control& order = f("PartLst", 1);
  order.Clear();
  for (const std::string& item : m.OrderList) order.AddItem(item);

  f("Hinweis", 1).text = OccupancyText(m.UsedCount);
  const ButtonFacts facts{m.UsedCount,
                          ZuriInstalled(app.services.disk, app.services.ui, app.services.machine, kAnyVersion)};
  for (const ButtonRow& row : ButtonTable())
    f("Btn", row.index).enabled = row.enabled == nullptr || row.enabled(facts);

  Control& rows = f("PartLst", 0);
  rows.Clear();
  for (const ListRow& row : m.Rows) rows.AddItem(row.text);
}

void PrepareMainWindow(App& app) {
  app.mainForm = MakeMainForm();
  Form& f = app.mainForm;
  f.caption = ui::kProgramTitle;
  f("Hinweis", 0).text = "│  └>Die Reihenfolge im Boot-Menü.";
  f("Hinweis", 2).text = "  belegt (A = Aktive Partition).";
  f("Btn", 9).text += kUpArrow;
  f.handler = [&app](Form& form, Control* control, Event event, int& key) {
    MainFormEvent(app, form, control, event, key);
  };
  RefreshDiskView(app);
}

void MainWindowShown(App& app) {
  app.services.ui.Update(app.mainForm);  // on screen before any box of the start word
  ParseStartParameter(app);
  if (ZuriInstalled(app.services.disk, app.services.ui, app.services.machine, kAnyVersion)) {
    if (ZuriInstalled(app.services.disk, app.services.ui, app.services.machine, kThisVersion) && app.administratorLogin)
      app.administratorLogin(app);
  } else if (app.openInfo) {
    app.openInfo(app);
  }
  app.mainForm.SetFocus("Btn", 7);
}

void RunProgram(App& app) {
  PrepareMainWindow(app);
  app.services.ui.RunMain(app.mainForm);
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < commandLine.size()) {
    if (commandLine[i] == ' ') {
      ++i;
      continue;
    }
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
  std::string upper = word;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "/FASTINST") {
    if (ZuriInstalled(app.services.disk, app.services.ui, app.services.machine, kAnyVersion) &&
        ZuriInstalled(app.services.disk, app.services.ui, app.services.machine, kThisVersion) && app.administratorLogin)
      app.administratorLogin(app);
    app.FastInstall = true;
    if (app.operations[3]) app.operations[3](app);
    EndProgram(0);
  } else if (upper == "/TEST") {
    ShowVersionConflict(app.services.ui, app.services.machine);
  } else if (upper == "DEBUG" || upper == "/DEBUG") {
    // accepted, no effect
  } else {
    FatalError(app.services.ui, app.services.machine, "Der Startparameter '" + word + "' ist unbekannt.");
  }
}

void DispatchButton(App& app, int index) {
  if (index < 0 || index >= kButtonCount) return;
  if (app.operations[index]) app.operations[index](app);
}

bool ConfirmNoActivePartition(App& app) {
  const PartitionModel& m = app.model;
  if (m.UsedCount == 0) return false;
  for (int k = 1; k <= static_cast<int>(bootmgr::kPartitionEntryCount); ++k)
    if (m.EntryType(k) != 0 && m.EntryStatus(k) != 0) return false;
  WarningBeep(app.services.machine);
  const int answer = app.services.ui.ShowMessage(
      ExpandMarkup("Bitte beachten Sie:\\n\\nEs wurde keine der bestehenden Partitionen als "
                   "'aktiv' markiert.\\nDadurch kann von der Festplatte selbst nach einer "
                   "Formatierung\\nnicht gestartet werden!\\n\\nWollen Sie wirklich das "
                   "Programm verlassen?"),
      ui::kYesNo + ui::kDefaultButton2, ui::kProgramTitle);
  return answer == ui::kResultNo;
}

void OfferRestart(App& app) {
  if (!app.model.TableChanged || app.SystemHasNewTable) return;
  WarningBeep(app.services.machine);
  const int answer = app.services.ui.ShowMessage(
      ExpandMarkup("Sie haben die Partitionstabelle der 1. Festplatte\\nverändert. Deshalb ist "
                   "es ratsam jetzt einen\\nSystemneustart durchzuführen. Andernfalls kann es "
                   "zu\\nFehlverhalten des Programmes FORMAT kommen.\\n"
                   "Für den Fall, daß Sie VARNO nicht unter DOS ausführen,\\nsollten Sie das "
                   "zugrundeliegende Betriebssystem zuerst\\nbeenden und von Hand einen "
                   "Neustart durchführen.\\n\\Soll jetzt ein automatischer Systemneustart\\n"
                   "durchgeführt werden?"),
      ui::kYesNo, ui::kProgramTitle);
  if (answer == ui::kResultYes) app.services.machine.RestartMachine();
}

void LeaveProgram(App& app) {
  if (ConfirmNoActivePartition(app)) return;
  OfferRestart(app);
  EndProgram(0);
}

int SelectedRowIndex(const App& app) { return app.mainForm("PartLst", 0).listIndex; }

void NoPartitionSelectedBox(App& app) {
  WarningBeep(app.services.machine);
  app.services.ui.ShowMessage("Wählen Sie zuerst eine bestehende Partition" + LineBreak +
                         "aus der Liste links oben aus.",
                     ui::kInformation, ui::kProgramTitle);
}

void NoFreeAreaSelectedBox(App& app) {
  WarningBeep(app.services.machine);
  app.services.ui.ShowMessage("Wählen Sie zuerst einen freien Speicherbereich" + LineBreak +
                         "aus der Liste links oben aus.",
                     ui::kInformation, ui::kProgramTitle);
}

int SelectedEntry(App& app) {
  const int i = SelectedRowIndex(app);
  if (i < 0 || i >= static_cast<int>(app.model.Rows.size()) ||
      app.model.Rows[i].kind != ListRow::Kind::Partition) {
    NoPartitionSelectedBox(app);
    return 0;
  }
  return app.model.Rows[i].entry;
}

int EntryAtOrderPosition(const App& app, int p) {
  if (p < 1 || p > static_cast<int>(app.model.OrderList.size())) return 0;
  return app.model.OrderList[p - 1][11] - '0';
}

void WriteMbrImage(App& app) {
  if (app.services.disk.WriteSectors(kHardDisk, 0, 0, 1, 1, app.model.MbrImage.data()) != 0)
    DiskWriteFailed(app.services.ui, app.services.machine);
}

}  // namespace varno
