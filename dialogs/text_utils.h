// Small text and window helpers shared by the dialogs.
#pragma once

#include <string>

namespace varno {
namespace ui { struct Form; }

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// Places the form in the middle of the 80 x 25 screen (and marks it
// centred, so that a shorter terminal shows it in its middle).
void CenterForm(ui::Form& form);
// Removes blanks (character 32 only) at both ends.
std::string TrimSpaces(const std::string& text);
// Cuts text to n bytes or fills it up to n with blanks.
std::string PadTo(std::string text, std::size_t n);
// Replaces every occurrence, searching again from the start after each
// replacement; the replacement must not contain the search text.
void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement,
                bool caseInsensitive);

}  // namespace varno
