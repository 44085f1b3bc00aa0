// Ending the program from deep inside an operation: the fatal boxes, the
// unsupported-mode stop, "/FASTINST" and "Been&den" all leave through this.
// main() catches it, lets the toolkit go and returns the code.
#pragma once

namespace varno {

struct ProgramEnd {
  int code = 0;
};

[[noreturn]] void EndProgram(int code);

}  // namespace varno
