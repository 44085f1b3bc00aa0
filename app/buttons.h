// The thirteen buttons Btn(0..12) of the main window: caption, enabling
// rule, whether it writes to the disk, and operation, one row each, in one
// table (app/buttons.cpp).
#pragma once

#include <array>
#include <functional>

namespace varno {

struct App;

inline constexpr int kButtonCount = 13;

// What the enabling rules look at, gathered once by every RefreshDiskView.
struct ButtonFacts {
  int usedCount = 0;       // used entries of the partition table
  bool installed = false;  // ZuriInstalled in mode 0
  // An installation that did not get to sector 1 (InterruptedInstall): the
  // removal restores the track from the floppy copy.
  bool interrupted = false;
};

struct ButtonRow {
  int index;                              // Btn(index)
  const char* caption;                    // as laid out ("A&uf" gets its arrow at load)
  bool (*enabled)(const ButtonFacts&);    // nullptr: always enabled
  bool writes;                            // changes the disk: refused on one only shown
  void (*operation)(App&);
};

// Row i is Btn(i).
const std::array<ButtonRow, kButtonCount>& ButtonTable();

// The operations of the table as App starts with them.
std::array<std::function<void(App&)>, kButtonCount> ButtonOperations();

}  // namespace varno
