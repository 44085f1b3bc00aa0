// The program's messages on stderr and its --help text: English in the
// source, other languages from gettext catalogues (domain "varno") found
// beside the program: <dir of the binary>/locale (the build tree), else
// <dir of the binary>/../share/locale (an installed program). The windows
// stay German, as they are.
#pragma once

#include <initializer_list>
#include <string>

namespace varno {

// After setlocale(LC_ALL, ""): binds the catalogue directory.
void InitMessages();
// The message in the user's language, or english itself.
std::string Tr(const std::string& english);
// Tr(english) with each "%s" in it replaced by the next of args, in order
// (the catalogue marks these c-format, so a translation keeps them).
std::string TrFormat(const std::string& english, std::initializer_list<std::string> args);

}  // namespace varno
