/*
 * Plays short fixed patterns of tones on the Machine it is given, using frequency 0 for the
 * pauses.
 */
#include "platform/tones.h"

#include "platform/machine.h"

namespace varno {

void WarningBeep(Machine& machine) {
  for (int i = 1; i <= 2; ++i) {
    machine.Tone(3000, 1);
    machine.Tone(0, i);
  }
}

void ErrorTone(Machine& machine) {
  machine.Tone(200, 1);
  machine.Tone(0, 1);
  machine.Tone(100, 1);
  machine.Tone(0, 2);
}

void BiosBell(Machine& machine) { machine.Tone(896, 9); }

}  // namespace varno
