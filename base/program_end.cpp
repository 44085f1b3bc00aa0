/*
 * Ends the program by exception, so destructors run during the unwinding.
 */
#include "base/program_end.h"

namespace varno {

void EndProgram(int code) { throw ProgramEnd{code}; }

}  // namespace varno
