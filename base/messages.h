// The program's messages on stderr and its --help text: English in the
// source, other languages from gettext catalogues (domain "varno") found
// beside the program: <dir of the binary>/locale (the build tree), else
// <dir of the binary>/../share/locale (an installed program). The windows
// stay German, as they are. What Tr gives is in the locale's character set
// (see InLocaleCharset); the words put into a message (file names as their
// bytes, numbers) go in as they are.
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

// Whether the messages speak German (the catalogue gettext found for the
// locale is the German one); otherwise they are English.
bool MessagesAreGerman();

// A text of the program (UTF-8) in the character set of the locale
// (LC_CTYPE): as it is under UTF-8 and under a locale that names no
// character set ("C", "POSIX": UTF-8 as on the screen); otherwise converted,
// a character the set lacks transliterated ("„" as ",,") or written "?".
std::string InLocaleCharset(const std::string& utf8);

}  // namespace varno
