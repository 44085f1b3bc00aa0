// What the dialogs and the boot-track operations work with: the UI, the
// machine, the hard disk and drive A:. The program owns them for the run.
#pragma once

#include <cstdint>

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
};

// Sector 1 of the hard disk into sector (512 bytes), and back; a failed
// transfer ends the program through the fatal boxes.
void ReadSector1(Services& services, std::uint8_t* sector);
void WriteSector1(Services& services, const std::uint8_t* sector);

}  // namespace varno
