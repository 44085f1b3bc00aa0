// The fatal boxes: a message, the error tone, and the end of the program
// with code 1. Every hard-disk transfer that fails ends here.
#pragma once

#include <string>

namespace varno {

class Machine;
namespace ui { class Ui; }

// The text of the box FatalError shows for message (markup).
std::string FatalBoxText(const std::string& message);
// The messages of a failed hard-disk read and write.
inline const std::string kDiskReadFailedMessage = "Von der Festplatte konnte nicht gelesen werden.";
inline const std::string kDiskWriteFailedMessage =
    "Auf die Festplatte konnte nicht geschrieben werden.";

[[noreturn]] void FatalError(ui::Ui& ui, Machine& machine, const std::string& message);
[[noreturn]] void DiskReadFailed(ui::Ui& ui, Machine& machine);
[[noreturn]] void DiskWriteFailed(ui::Ui& ui, Machine& machine);

}  // namespace varno
