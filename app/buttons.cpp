/*
 * Ties each main window button to its caption, enabling rule and operation in a table built at
 * compile time. The rules see nothing but ButtonFacts, while the operations work on App.
 * Operations whose own functions take services and the model instead of App are wrapped here, and
 * those that change the disk refresh the window's picture.
 */
#include "app/buttons.h"

#include "app/app.h"
#include "app/partition_ops.h"
#include "dialogs/config.h"
#include "dialogs/help.h"
#include "dialogs/info.h"
#include "trackops/installer.h"
#include "trackops/removal.h"

namespace varno {

// The refresh goes in as a callback, so the installer can bring the window up to date without
// knowing App.
void InstallFromMainWindow(App& app) {
  InstallBootManager(app.services, app.model, app.FastInstall, [&app] { RefreshDiskView(app); });
}

void RemoveFromMainWindow(App& app) {
  RemoveBootManager(app.services, app.model, [&app] { RefreshDiskView(app); });
}

namespace {

// Four is the number of entries a DOS partition table holds.
bool NotFull(const ButtonFacts& f) { return f.usedCount != 4; }
bool NotEmpty(const ButtonFacts& f) { return f.usedCount != 0; }
bool Installed(const ButtonFacts& f) { return f.installed; }
// After an interrupted installation installed is false and interrupted true, so this rule and
// NotInstalled both hold: the user can install again or remove.
bool Removable(const ButtonFacts& f) { return f.installed || f.interrupted; }
bool NotInstalled(const ButtonFacts& f) { return !f.installed; }

constexpr bool kWrites = true, kReads = false;

// One row per button, each with its operation. An operation that takes an
// argument goes in as a lambda without captures, e.g.
// [](App& a) { MoveEntry(a, MoveDirection::TowardsSlot1); }.
constexpr std::array<ButtonRow, kButtonCount> kButtonRows = {{
    {0, "&Neu", NotFull, kWrites, CreatePartition},
    {1, "&Löschen", NotEmpty, kWrites, DeletePartition},
    {2, "&Start festl.", NotEmpty, kWrites, SetActivePartition},
    {3, "&Installieren", NotInstalled, kWrites, InstallFromMainWindow},
    {4, "&Ent&fernen", Removable, kWrites, RemoveFromMainWindow},
    {5, "&Konfiguration und Verwaltung", Installed, kWrites,
     // The dialog writes sector 1: the window's picture follows it.
     [](App& a) {
       OpenConfiguration(a.services, a.model.MultiUserFlag);
       RefreshDiskView(a);
     }},
    {6, "Been&den", nullptr, kReads, LeaveProgram},
    {7, "Inf&o", nullptr, kReads, [](App& a) { ShowInfo(a.services); }},
    {8, "&Hilfe", nullptr, kReads, [](App& a) { ShowHelp(a.services.ui); }},
    {9, "A&uf", nullptr, kWrites, [](App& a) { MoveEntry(a, MoveDirection::TowardsSlot1); }},
    {10, "&Ab\u2193", nullptr, kWrites,
     [](App& a) { MoveEntry(a, MoveDirection::TowardsSlot4); }},
    {11, "&Verstecken", nullptr, kWrites, HidePartition},
    {12, "&Einblenden", nullptr, kWrites, UnhidePartition},
}};

// Also catches a row that is missing at the end: the array would fill it with zeros, and its index
// 0 is not 12. A row moved without a new number fails in the same way.
constexpr bool RowsInIndexOrder() {
  for (int i = 0; i < kButtonCount; ++i)
    if (kButtonRows[i].index != i) return false;
  return true;
}
static_assert(RowsInIndexOrder(), "row i of the button table is Btn(i)");

}  // namespace

const std::array<ButtonRow, kButtonCount>& ButtonTable() { return kButtonRows; }

// Hands out copies, so replacing one operation in the returned array leaves the table as it is.
std::array<std::function<void(App&)>, kButtonCount> ButtonOperations() {
  std::array<std::function<void(App&)>, kButtonCount> operations;
  for (const ButtonRow& row : kButtonRows) operations[row.index] = row.operation;
  return operations;
}

}  // namespace varno
