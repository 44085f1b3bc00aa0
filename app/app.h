// The program's state for one run and the main window's logic.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/buttons.h"
#include "app/picture.h"
#include "dialogs/admin_login.h"
#include "dialogs/services.h"
#include "disk/partition_model.h"
#include "platform/disk_service.h"
#include "platform/machine.h"
#include "platform/partition_use.h"
#include "ui/forms.h"

namespace varno {

struct App;
void RefreshDiskView(App& app);

struct App {
  App(ui::Ui& ui, Machine& machine, DiskService& disk) : services{ui, machine, disk} {
    services.diskChanged = [this] { RefreshDiskView(*this); };
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Services services;  // UI, machine, hard disk, drive A:

  PartitionModel model;
  bool FastInstall = false;
  bool ReadOnlyDisk = false;  // the disk cannot be written (app/read_only.h)
  // The writing operations are refused on a disk that is only shown
  // (app/read_only.h); the run's wiring (app/wiring.h) turns it on.
  bool WritingGuarded = false;
  // The disk as the user named it (the path as given), and whether it is a
  // block device rather than an image file: the status pane's first line
  // ("" leaves the line out).
  std::string DiskName;
  bool DiskIsDevice = false;
  // The running system took every new partition table of this run (a block
  // device whose kernel was told), so no restart needs to be offered.
  bool SystemHasNewTable = false;
  // The partitions of the disk in use (mounted, a swap area, held by
  // another device), asked anew at every partition operation; empty or
  // none: nothing is in use (an image). The run's wiring asks the kernel
  // for a block device.
  std::function<std::vector<PartitionUse>()> partitionUses;
  // What the kernel did not take of the partition tables the operation in
  // progress wrote: said in one box when the operation is done.
  std::string KernelRefusal;
  std::string CommandLine;  // the words after the platform's options
  std::vector<std::string> StartArgs;
  ui::Form mainForm;

  // The operations behind the main window's buttons, as the button table
  // (app/buttons.cpp) defines them; an empty slot does nothing. Tests may
  // put an operation of their own into a slot (guarded as the others).
  std::array<std::function<void(App&)>, kButtonCount> operations = ButtonOperations();
  // The administrator login of the start sequence, and the info dialog
  // (empty until it exists). Tests may put a step of their own here.
  std::function<void(App&)> administratorLogin = [](App& a) { AdminLogin(a.services); };
  std::function<void(App&)> openInfo;
};

// The main window as laid out: frames, list, labels, status pane, buttons.
ui::Form MakeMainForm();

// Its controls.
inline constexpr ui::ControlId kPartLst{"PartLst", 0};    // the rows: RowItemValue each
inline constexpr ui::ControlId kOrderList{"PartLst", 1};  // hidden, sorted: the slots in disk order
inline constexpr ui::ControlId kStatus{"Status"};        // the status pane
inline constexpr ui::ControlArray kHints{"Hinweis"};     // the lines below the list
inline constexpr ui::ControlArray kButtons{"Btn"};       // row i of the button table

// The status pane's line naming the disk: "■ Abbild: " or "■ Gerät: " and
// the path, its start cut off (an ellipsis in its place, at a "/" where
// one is left) so that the line takes at most width characters.
std::string DiskNameLine(const std::string& path, bool device, int width);
// A path as a line of the window shows it: control characters as "?", and
// cut at its start as DiskNameLine cuts it to at most width characters.
std::string ShownPath(const std::string& path, int width);

// Rereads the picture and rebuilds status pane, lists and buttons.
void RefreshDiskView(App& app);

// Writes a new sector 1 (the one write of every partition operation; a
// failed write ends the program), then refreshes the window. The disk must
// still hold the sector 1 of the picture the operation was planned on;
// when another program changed it, nothing is written, a box says so, the
// window is refreshed and the answer is false.
bool WriteTable(App& app, const Sector1& sector);

// Steps up to the first refresh (before the window is shown).
void PrepareMainWindow(App& app);
// The rest of the start, once the window is on screen.
void MainWindowShown(App& app);
// The whole start and the main loop: PrepareMainWindow, then RunMain.
void RunProgram(App& app);

// "/FASTINST" with no terminal (the Ui writes lines): the start up to the
// first refresh, then the start word, which installs and ends the program.
// The main window is never shown.
void RunFastInstallWithoutWindow(App& app);

std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// The start word "/FASTINST", in any case.
bool IsFastInstallWord(const std::string& word);
void ParseStartParameter(App& app);
// The operation of Btn(index), the start word's install too; an empty slot
// does nothing. When app.WritingGuarded, a writing one may be refused first.
void DispatchButton(App& app, int index);
void LeaveProgram(App& app);
bool ConfirmNoActivePartition(Services& services, const DiskPicture& picture);
void OfferRestart(Services& services, const PartitionModel& model, bool systemHasNewTable);

// The selected row of the visible list: its index or -1, what it stands
// for, and the slot of a selected partition row (0 after telling the user
// to select one).
int SelectedRowIndex(const ui::Form& mainForm);
RowIdentity SelectedRow(const ui::Form& mainForm);
int SelectedEntry(Services& services, const ui::Form& mainForm);
void NoPartitionSelectedBox(Services& services);
void NoFreeAreaSelectedBox(Services& services);
// The slot at position p = 1.. of the disk order, 0 beyond the last.
int EntryAtOrderPosition(const ui::Form& mainForm, int p);

// "&Installieren" and "&Ent&fernen" on the disk of the window, which is
// refreshed once the track has changed.
void InstallFromMainWindow(App& app);
void RemoveFromMainWindow(App& app);

}  // namespace varno
