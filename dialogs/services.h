// What the dialogs and the boot-track operations work with: the UI, the
// machine, the hard disk and drive A:. The program owns them for the run.
#pragma once

#include <functional>
#include <string>

namespace varno {

class DiskService;
class Floppy;
class Machine;
namespace ui { class Ui; }

struct Services {
  ui::Ui& ui;
  Machine& machine;
  DiskService& disk;
  Floppy* floppy = nullptr;  // drive A:
  // Called after a write was refused because another program changed the
  // disk: the main window reads the disk anew (empty: nothing to refresh).
  std::function<void()> diskChanged = {};
};

}  // namespace varno
