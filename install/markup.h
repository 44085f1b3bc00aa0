// Message markup, tones and the fatal boxes shared by every message text.
#pragma once

#include <string>

namespace varno {

class Machine;
namespace ui { class Ui; }

// The one-character line break of texts assembled in code.
inline const std::string LineBreak = "\r";

// "\n" -> CR, "\N\L" -> CR LF, "\H" -> '"', "\x" -> x, a trailing "\" dropped.
std::string ExpandMarkup(const std::string& text);

// A number in a message: decimal with one leading blank (" 17", "-1").
std::string NumberText(long long value);

void WarningBeep(Machine& machine);
void ErrorTone(Machine& machine);

[[noreturn]] void FatalError(ui::Ui& ui, Machine& machine, const std::string& message);
[[noreturn]] void DiskReadFailed(ui::Ui& ui, Machine& machine);
[[noreturn]] void DiskWriteFailed(ui::Ui& ui, Machine& machine);

}  // namespace varno
