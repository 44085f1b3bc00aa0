#include "base/markup.h"

#include <cctype>

namespace varno {

std::string ExpandMarkup(const std::string& text) {
  std::string result;
  bool escape = false;
  for (char c : text) {
    if (escape) {
      const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (u == 'H') c = '"';
      else if (u == 'N') c = '\r';
      else if (u == 'L') c = '\n';
      escape = false;
    } else {
      escape = (c == '\\');
    }
    if (!escape) result += c;
  }
  return result;
}

std::string NumberText(long long value) {
  // BASIC's Str$: a blank in front of non-negative numbers, the sign otherwise.
  std::string text = value < 0 ? "" : " ";
  text += std::to_string(value);
  return text;
}

}  // namespace varno
