#include "dialogs/text_utils.h"

#include <algorithm>
#include <cctype>

#include "ui/forms.h"

namespace varno {

void CenterForm(ui::Form& form) {
  form.left = (kScreenColumns - form.width) / 2;
  form.top = (kScreenRows - form.height) / 2;
  form.centred = true;
}

std::string TrimSpaces(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string PadTo(std::string text, std::size_t n) {
  text.resize(n, ' ');
  return text;
}

void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement,
                bool caseInsensitive) {
  if (search.empty()) return;
  auto upper = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
  };
  // Each pass searches from the start of the changed text. A replacement
  // that holds the search text itself would be found again for ever; then
  // the search goes on behind the replacement instead.
  const bool selfContaining = caseInsensitive ? upper(replacement).find(upper(search)) != std::string::npos
                                              : replacement.find(search) != std::string::npos;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at =
        caseInsensitive ? upper(text).find(upper(search), from) : text.find(search, from);
    if (at == std::string::npos) return;
    text = text.substr(0, at) + replacement + text.substr(at + search.size());
    if (selfContaining) from = at + replacement.size();
  }
}

}  // namespace varno
