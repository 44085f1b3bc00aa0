// The two tones of the messages: the warning before warnings and questions,
// and the low tone of the fatal boxes.
#pragma once

namespace varno {

class Machine;

void WarningBeep(Machine& machine);
void ErrorTone(Machine& machine);
// The PC's bell: character 7 through the BIOS teletype beeps at about
// 900 Hz for half a second.
void BiosBell(Machine& machine);

}  // namespace varno
