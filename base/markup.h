// Message markup shared by every message text.
#pragma once

#include <string>

namespace varno {

// The one-character line break of texts assembled in code.
inline const std::string LineBreak = "\r";

// "\n" -> CR, "\N\L" -> CR LF, "\H" -> '"', "\x" -> x, a trailing "\" dropped.
std::string ExpandMarkup(const std::string& text);

// A number in a message: decimal with one leading blank (" 17", "-1").
std::string NumberText(long long value);

}  // namespace varno
