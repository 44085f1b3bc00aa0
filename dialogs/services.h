// What the dialogs and the boot-track operations work with: the UI, the
// machine, the hard disk and drive A:. The program owns them for the run.
#pragma once

#include <cstdint>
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

// Sector 1 of the hard disk into sector (512 bytes); a failed read ends the
// program through the fatal boxes.
void ReadSector1(Services& services, std::uint8_t* sector);

// The box of an operation that found the disk changed by another program.
extern const std::string kDiskChangedMessage;

// Rereads sector 1 and compares it with planned, the copy the operation
// was planned on. The same: true. Different: the box, the window is read
// anew (services.diskChanged), false, and the caller writes nothing.
bool Sector1AsPlanned(Services& services, const std::uint8_t* planned);

// The one write of sector 1: only after Sector1AsPlanned (false, nothing
// written, when the disk changed); a failed write ends the program. The
// backend refuses an image that vanished or shrank (the fatal box).
bool WriteSector1(Services& services, const std::uint8_t* planned, const std::uint8_t* sector);

}  // namespace varno
