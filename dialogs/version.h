// Whether (and which version of) the boot manager is in sector 1.
#pragma once

namespace varno {

class DiskService;
class Machine;
namespace ui { class Ui; }

inline constexpr int kAnyVersion = 0;   // mode 0: any version installed
// mode 5: installed, "_V1.6", and this program's loader code in sector 1
inline constexpr int kThisVersion = 5;

// Reads sector 1 afresh. Ends the program on a read failure or an
// unsupported mode.
bool ZuriInstalled(DiskService& disk, ui::Ui& ui, Machine& machine, int mode);

void ShowVersionConflict(ui::Ui& ui, Machine& machine);

}  // namespace varno
