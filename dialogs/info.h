// The info dialog: four pages about the program, each in a message box with
// "OK" and "Abbrechen". "OK" goes on to the next page; "Abbrechen" on any
// page ends the program. Shown by "Inf&o" and at every start on a disk
// without a boot manager.
#pragma once

#include <span>
#include <string>

namespace varno {

class Machine;
struct Services;
namespace ui { class Ui; }

inline constexpr int kInfoPageCount = 4;
// The string that ends a page in the info source.
inline constexpr const char* kInfoPageEnd = "@";

// The source strings of the four pages in the message markup ("\n" line
// break), each page ended by kInfoPageEnd.
std::span<const char* const> InfoSourceStrings();

// Page 1..4: its strings up to its terminator, concatenated and converted
// by ExpandMarkup.
std::string InfoPageText(int page);
// "Info zu VARNO 6.3, Seite 1 von 4".
std::string InfoPageTitle(int page);

// WarningBeep, then the four pages; returns after the fourth "OK", ends the
// program (code 0) on "Abbrechen".
void ShowInfo(ui::Ui& ui, Machine& machine);
// The main window's "Inf&o", and the info at a start without a boot
// manager (the start sequence has shown the main window; the pages stand in
// front of it).
void ShowInfo(Services& services);

}  // namespace varno
