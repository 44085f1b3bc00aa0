#include "base/program_end.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/messages.h"

namespace varno {

void EndProgram(int code) { throw ProgramEnd{code}; }

void HoldStandardOutput() {
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

int ExitCodeAfterOutput(int code) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && !std::ferror(stdout)) return code;
  if (error == EPIPE) return code;
  std::string line = "varno: " + Tr("write error");
  if (error != 0) line += std::string(": ") + std::strerror(error);
  std::fputs((line + "\n").c_str(), stderr);
  return 1;
}

}  // namespace varno
