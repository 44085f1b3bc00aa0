// Build step: writes help_data.cpp, the help as the program holds it
// (HelpPrepared in dialogs/help.h). From the source strings it makes the
// text (BuildHelpText), its topics (FindTopics) and the rows of the help's
// text box for a terminal that shows every character (Transliterate and
// WrapText, the functions the box itself would run), so that opening the
// help only draws.
//
// usage: varno_gen_help_data OUT.cpp
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "dialogs/help.h"
#include "ui/forms.h"

namespace {

using namespace varno;
namespace txt = varno::ui::txt;

// A C++ string literal of UTF-8 text: the characters as they are, the
// control characters and what would end or change the literal escaped.
std::string Literal(const std::string& utf8, const char* prefix = "") {
  std::string out = std::string(prefix) + "\"";
  for (unsigned char c : utf8) {
    if (c == '\\' || c == '"' || c == '?') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The text as literals of one line each (up to and with its CR LF), one
// to a source line.
void WriteLines(std::ostream& out, const std::string& utf8, const char* prefix) {
  std::size_t at = 0;
  while (at < utf8.size()) {
    std::size_t end = utf8.find('\n', at);
    end = end == std::string::npos ? utf8.size() : end + 1;
    out << "    " << Literal(utf8.substr(at, end - at), prefix) << "\n";
    at = end;
  }
}

void WriteNumbers(std::ostream& out, const std::vector<std::uint32_t>& numbers) {
  for (std::size_t i = 0; i < numbers.size(); ++i)
    out << (i % 16 == 0 ? "    " : " ") << numbers[i] << ","
        << (i % 16 == 15 || i + 1 == numbers.size() ? "\n" : "");
}

int Fail(const std::string& why) {
  std::cerr << "varno_gen_help_data: " << why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: varno_gen_help_data OUT.cpp");
  const std::string text = BuildHelpText();
  const std::vector<std::string> topics = FindTopics(text);
  const int width = ui::TextRowWidth(help_form::kTextWidth);

  // What the box makes of the text on a terminal that shows everything.
  const txt::Shown shown = txt::Transliterate(txt::Decode(text), [](char32_t) { return true; });
  std::vector<std::size_t> starts;
  const std::vector<std::u32string> rows = txt::WrapText(shown.text, width, &starts);

  std::vector<std::uint32_t> rowStarts, lengths;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rowStarts.push_back(static_cast<std::uint32_t>(starts[r]));
    lengths.push_back(static_cast<std::uint32_t>(rows[r].size()));
  }
  std::set<char32_t> beyond;
  for (char32_t c : shown.text)
    if (c >= 0x80) beyond.insert(c);
  const std::u32string uses(beyond.begin(), beyond.end());

  // The program takes the rows as pieces of the text, each character one of
  // its own: what it makes of them must be what the box would make itself,
  // or the build fails.
  const txt::PreparedRows prepared{text, width, shown.text, rowStarts, lengths, uses};
  txt::AddPreparedRows(prepared);
  const txt::Shows all = [](char32_t) { return true; };
  const txt::ShownRows made = txt::ShowAndWrap(text, width, all);
  if (txt::FindPreparedRows(text, width, all) != &prepared || made.rows != rows ||
      made.starts != starts || shown.at.size() != shown.text.size() + 1 ||
      shown.text.size() != static_cast<std::size_t>(txt::CharCount(text)))
    return Fail("the prepared rows are not the rows the text box makes");

  std::ofstream out(argv[1]);
  out << "// Written by varno_gen_help_data (dialogs/tools/gen_help_data.cpp) from\n"
         "// dialogs/help_text.cpp at build time: the help prepared for the program.\n"
         "#include \"dialogs/help.h\"\n\n"
         "#include <cstdint>\n#include <iterator>\n\n"
         "// The help's text and rows are read when the help opens, not before:\n"
         "// on x86-64 they go to the large read-only data, which the linker puts\n"
         "// in pages of its own, so that the start, reading the constants around\n"
         "// them, does not map them too.\n"
         "#if defined(__x86_64__)\n"
         "#define VARNO_HELP_DATA [[gnu::section(\".lrodata\")]]\n"
         "#else\n"
         "#define VARNO_HELP_DATA\n"
         "#endif\n\n"
         "namespace varno {\n\nnamespace {\n\n"
         "VARNO_HELP_DATA constexpr char kText[] =\n";
  WriteLines(out, text, "");
  out << "    ;\n\nconstexpr std::string_view kTopics[] = {\n";
  for (const std::string& topic : topics) out << "    " << Literal(topic) << ",\n";
  out << "};\n\n// The text as the box draws it, and its rows " << width
      << " characters wide: where each\n// begins and its length.\n"
      << "VARNO_HELP_DATA constexpr char32_t kShown[] =\n";
  WriteLines(out, txt::Encode(shown.text), "U");
  out << "    ;\n\nVARNO_HELP_DATA constexpr std::uint32_t kRowStarts[] = {\n";
  WriteNumbers(out, rowStarts);
  out << "};\n\nVARNO_HELP_DATA constexpr std::uint32_t kRowLengths[] = {\n";
  WriteNumbers(out, lengths);
  out << "};\n\nconstexpr char32_t kUses[] = " << Literal(txt::Encode(uses), "U") << ";\n\n"
      << "constexpr PreparedHelp kHelp{\n"
         "    {kText, sizeof kText - 1},\n"
         "    kTopics,\n"
         "    {{kText, sizeof kText - 1}, "
      << width
      << ", {kShown, std::size(kShown) - 1}, kRowStarts, kRowLengths,\n"
         "     {kUses, std::size(kUses) - 1}},\n"
         "};\n\n"
         "}  // namespace\n\n"
         "const PreparedHelp& HelpPrepared() { return kHelp; }\n\n"
         "}  // namespace varno\n";
  out.close();
  if (!out) return Fail(std::string("cannot write ") + argv[1]);
  return 0;
}
