// The help from its source strings: what the build prepares for the
// program (dialogs/tools/gen_help_data.cpp) and what the tests check the
// prepared help against. Not built into the program.
#include "dialogs/help.h"

#include "base/markup.h"

namespace varno {

std::string BuildHelpText() {
  std::string text;
  for (const char* source : HelpSourceStrings()) {
    if (source == nullptr || *source == '\0') break;
    text += ExpandMarkup(source);
  }
  return text;
}

std::vector<std::string> FindTopics(const std::string& text) {
  std::vector<std::string> topics;
  std::size_t p = 0;
  while (true) {
    const std::size_t start = text.find(kTopicMarker, p);
    if (start == std::string::npos) break;
    std::size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    topics.push_back(text.substr(start, end - start));
    p = end + 1;
  }
  return topics;
}

}  // namespace varno
