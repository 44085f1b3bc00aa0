// Ending the program from deep inside an operation: the fatal boxes, the
// unsupported-mode stop, "/FASTINST" and "Been&den" all leave through this.
// main() catches it, lets the toolkit go and returns the code.
#pragma once

namespace varno {

struct ProgramEnd {
  int code = 0;
};

[[noreturn]] void EndProgram(int code);

// For a run that prints to standard output (the help, the version, a
// listing): what it prints is kept in memory (up to 1 MiB) until
// ExitCodeAfterOutput writes it out, so that a failed write is seen with
// its reason. Called before anything is printed.
void HoldStandardOutput();
// Writes out what is held: code when all of it was written; otherwise 1,
// after "varno: write error: <reason>" on standard error, as the tools of
// util-linux say it. A reader that went away (EPIPE) is not an error of ours.
int ExitCodeAfterOutput(int code);

}  // namespace varno
