// The two tones of the messages: the warning before warnings and questions,
// and the low tone of the fatal boxes.
#pragma once

namespace varno {

class Machine;

void WarningBeep(Machine& machine);
void ErrorTone(Machine& machine);

}  // namespace varno
