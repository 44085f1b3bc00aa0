// Running another program: directly with an argument vector, never
// through a shell, so that no path or name can change what runs.
#pragma once

#include <string>
#include <vector>

namespace varno {

// Runs argv[0] (searched in PATH) with its arguments. Its standard input is
// /dev/null, its standard output and error are collected into output and
// errors (either may be nullptr); of the program's other open files only
// keepFd is handed on. Returns the exit code, or -1 when the program could
// not be started or did not exit normally.
int RunProcess(const std::vector<std::string>& argv, std::string* output = nullptr,
               std::string* errors = nullptr, int keepFd = -1);

}  // namespace varno
