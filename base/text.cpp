#include "base/text.h"

#include "base/cp437.h"

#include <algorithm>
#include <iterator>

namespace varno::ui::txt {

// The lead byte carries the length and the top bits, each following byte six more: U+00E4 becomes
// C3h A4h. The value is not checked, so c has to be a valid code point already.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// i must be below text.size() on entry. Every path moves i forward by at least one, which is what
// lets the callers' loops end.
std::optional<char32_t> NextChar(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // The ranges below leave out C0h and C1h, which could only start overlong forms, and F5h and
  // above, which would lie beyond U+10FFFF. Continuation bytes in lead position are refused as
  // well.
  const unsigned char lead = byte(i);
  int length;
  char32_t c;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    ++i;
    return std::nullopt;
  }
  // Has to come before the loop, which reads length - 1 bytes after the lead without a bounds
  // check of its own.
  if (i + length > text.size()) {
    ++i;
    return std::nullopt;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char cont = byte(i + k);
    if ((cont & 0xC0) != 0x80) {
      // Only the lead is skipped, because the offending byte may start a good character: in C3h
      // 41h the first call fails and the next one returns "A".
      ++i;
      return std::nullopt;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  // Two-byte forms need no overlong test, since their smallest lead, C2h, already gives 80h.
  if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    ++i;
    return std::nullopt;
  }
  i += length;
  return c;
}

std::u32string Decode(const std::string& s) {
  std::u32string out;
  // Each character takes at least one byte, so the byte count is an upper bound for the
  // characters.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(NextChar(s, i).value_or(U'\uFFFD'));
  return out;
}

int CharCount(const std::string& utf8) { return CharOffset(utf8, utf8.size()); }

// Counts decoding steps that begin before byteOffset. In "äb" (3 bytes) the offsets 1 and 2 both
// give 1, and 3 gives 2.
int CharOffset(const std::string& utf8, size_t byteOffset) {
  int count = 0;
  for (size_t i = 0; i < utf8.size() && i < byteOffset; ++count) NextChar(utf8, i);
  return count;
}

std::string Encode(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

char32_t LowerKey(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  // In Latin-1 the two cases lie 20h apart, except that D7h is the multiplication sign. DFh (ß) is
  // outside the range because it has no capital there.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

char32_t UpperKey(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  // F7h is the division sign. FFh (ÿ) stays as it is, because its capital U+0178 is not in
  // Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  return c;
}

Caption ParseCaption(const std::string& utf8) {
  std::u32string in = Decode(utf8);
  Caption cap;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != U'&' || i + 1 >= in.size()) {
      cap.text.push_back(in[i]);
      continue;
    }
    char32_t next = in[i + 1];
    if (next == U' ') {  // "& " marks nothing
      // i stays on the "&", so the next pass copies the blank as an ordinary character.
      cap.text.push_back(U'&');
      continue;
    }
    // Steps over the second character of the pair, so that "&&" is used up as a whole and its
    // second "&" cannot mark what follows.
    ++i;
    if (next == U'&') {
      cap.text.push_back(U'&');
      continue;
    }
    // The last marker wins: "&Ent&fernen" takes f, so that it does not
    // share its key with "&Einblenden" in the same window.
    cap.hotPos = static_cast<int>(cap.text.size());
    // hotPos was taken before the push below, so it indexes the text without markers:
    // "&Ent&fernen" sets it to 0 first and then to 3.
    cap.hotKey = LowerKey(next);
    cap.text.push_back(next);
  }
  return cap;
}

std::vector<std::u32string> SplitLines(const std::u32string& text) {
  // Starting with one line means that empty text gives one empty line and a break at the end adds
  // another.
  std::vector<std::u32string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'\r') {
      if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      lines.emplace_back();
    } else if (c == U'\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// Fills rows greedily, blanks one at a time and words as a whole. With width 4, "ab cde" gives "ab
// " and "cde" with starts 0 and 3: the blank fits, but the word needs three cells and finds one.
std::vector<std::u32string> WrapParagraph(const std::u32string& line, int width,
                                          std::vector<size_t>* starts) {
  std::vector<std::u32string> rows(1);
  // Grows together with rows through newRow, so first[k] belongs to rows[k].
  std::vector<size_t> first(1, 0);
  // With a width of 0 the loop that cuts long words would take nothing off and never end.
  if (width < 1) width = 1;
  auto newRow = [&](size_t at) {
    rows.emplace_back();
    first.push_back(at);
  };
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == U' ') {
      // A full row holds at least one character, as width is at least 1, so the back() below is
      // valid.
      if (static_cast<int>(rows.back().size()) >= width) {
        // The blank right after a full row is the break itself.
        if (rows.back().back() != U' ') {
          ++i;
          continue;
        }
        newRow(i);
      }
      rows.back().push_back(U' ');
      ++i;
      continue;
    }
    size_t end = i;
    while (end < line.size() && line[end] != U' ') ++end;
    size_t pos = i;
    std::u32string word = line.substr(i, end - i);
    i = end;
    int room = width - static_cast<int>(rows.back().size());
    if (static_cast<int>(word.size()) > room && !rows.back().empty()) {
      // A word too long for a whole row also starts on a fresh one; it does not fill up the rest
      // of the current row.
      newRow(pos);
      room = width;
    }
    if (rows.back().empty()) first.back() = pos;
    // The comparison is strict, so the last piece is never empty: "abcdefgh" at width 4 gives
    // "abcd" and "efgh" with starts 0 and 4, and no blank row after them.
    while (static_cast<int>(word.size()) > room) {
      rows.back() += word.substr(0, room);
      word.erase(0, room);
      pos += room;
      newRow(pos);
      room = width;
    }
    rows.back() += word;
  }
  if (starts) *starts = first;
  return rows;
}

std::vector<std::u32string> WrapText(const std::u32string& text, int width,
                                     std::vector<size_t>* starts) {
  std::vector<std::u32string> out;
  if (starts) starts->clear();
  size_t lineStart = 0;
  // i runs one past the last character so that the final line, which has no break after it, is
  // wrapped too. Text that ends in a break therefore yields an empty last row.
  for (size_t i = 0; i <= text.size(); ++i) {
    bool end = i == text.size();
    if (!end && text[i] != U'\r' && text[i] != U'\n') continue;
    std::vector<size_t> rowStarts;
    auto rows = WrapParagraph(text.substr(lineStart, i - lineStart), width, &rowStarts);
    out.insert(out.end(), rows.begin(), rows.end());
    if (starts)
      for (size_t r : rowStarts) starts->push_back(lineStart + r);
    if (end) break;
    // CR LF counts as one break: in "ab\r\ncd" the second line starts at 4, and its row starts are
    // shifted by that amount.
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    lineStart = i + 1;
  }
  return out;
}

char32_t Printable(char32_t c) {
  // Characters 01h..1Fh and 7Fh as the PC text screen shows them (code
  // page 437): texts built in code use them as symbols (18h, 19h: arrows).
  if (c == 0) return U' ';
  if (c < 0x20 || c == 0x7F) return Cp437ToUnicode(static_cast<std::uint8_t>(c));
  // 80h..9Fh are control codes too, which a terminal might act on; they have no symbol here and
  // become a middle dot.
  if (c >= 0x80 && c < 0xA0) return U'\u00B7';
  return c;
}

namespace {

// The plain forms, sorted by character.
struct PlainForm {
  char32_t c;
  const char* form;  // UTF-8
};
// Must stay in ascending order of c, because Fallback searches it by halves. A form that is not
// ASCII needs a row of its own with an ASCII form, as "─" has, since Transliterate looks up at
// most twice.
constexpr PlainForm kPlainForms[] = {
    {0x00A0, " "},   {0x00A1, "!"},   {0x00A2, "c"},   {0x00A3, "L"},   {0x00A4, "*"},
    {0x00A5, "Y"},   {0x00A6, "|"},   {0x00A7, "S"},   {0x00A8, "\""},  {0x00A9, "(c)"},
    {0x00AA, "a"},   {0x00AB, "<<"},  {0x00AC, "-"},   {0x00AD, "-"},   {0x00AE, "(R)"},
    {0x00AF, "-"},   {0x00B0, "o"},   {0x00B1, "+-"},  {0x00B2, "2"},   {0x00B3, "3"},
    {0x00B4, "'"},   {0x00B5, "u"},   {0x00B6, "P"},   {0x00B7, "."},   {0x00B8, ","},
    {0x00B9, "1"},   {0x00BA, "o"},   {0x00BB, ">>"},  {0x00BC, "1/4"}, {0x00BD, "1/2"},
    {0x00BE, "3/4"}, {0x00BF, "?"},   {0x00C0, "A"},   {0x00C1, "A"},   {0x00C2, "A"},
    {0x00C3, "A"},   {0x00C4, "Ae"},  {0x00C5, "A"},   {0x00C6, "AE"},  {0x00C7, "C"},
    {0x00C8, "E"},   {0x00C9, "E"},   {0x00CA, "E"},   {0x00CB, "E"},   {0x00CC, "I"},
    {0x00CD, "I"},   {0x00CE, "I"},   {0x00CF, "I"},   {0x00D0, "D"},   {0x00D1, "N"},
    {0x00D2, "O"},   {0x00D3, "O"},   {0x00D4, "O"},   {0x00D5, "O"},   {0x00D6, "Oe"},
    {0x00D7, "x"},   {0x00D8, "O"},   {0x00D9, "U"},   {0x00DA, "U"},   {0x00DB, "U"},
    {0x00DC, "Ue"},  {0x00DD, "Y"},   {0x00DE, "Th"},  {0x00DF, "ss"},  {0x00E0, "a"},
    {0x00E1, "a"},   {0x00E2, "a"},   {0x00E3, "a"},   {0x00E4, "ae"},  {0x00E5, "a"},
    {0x00E6, "ae"},  {0x00E7, "c"},   {0x00E8, "e"},   {0x00E9, "e"},   {0x00EA, "e"},
    {0x00EB, "e"},   {0x00EC, "i"},   {0x00ED, "i"},   {0x00EE, "i"},   {0x00EF, "i"},
    {0x00F0, "d"},   {0x00F1, "n"},   {0x00F2, "o"},   {0x00F3, "o"},   {0x00F4, "o"},
    {0x00F5, "o"},   {0x00F6, "oe"},  {0x00F7, "/"},   {0x00F8, "o"},   {0x00F9, "u"},
    {0x00FA, "u"},   {0x00FB, "u"},   {0x00FC, "ue"},  {0x00FD, "y"},   {0x00FE, "th"},
    {0x00FF, "y"},   {0x0152, "OE"},  {0x0153, "oe"},  {0x0160, "S"},   {0x0161, "s"},
    {0x0178, "Y"},   {0x017D, "Z"},   {0x017E, "z"},   {0x0192, "f"},   {0x0393, "G"},
    {0x0398, "Th"},  {0x03A3, "S"},   {0x03A6, "F"},   {0x03A9, "O"},   {0x03B1, "a"},
    {0x03B4, "d"},   {0x03B5, "e"},   {0x03C0, "pi"},  {0x03C3, "s"},   {0x03C4, "t"},
    {0x03C6, "f"},   {0x1E9E, "SS"},  {0x2013, "-"},   {0x2014, "-"},   {0x2018, "'"},
    {0x2019, "'"},   {0x201A, "'"},   {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""},
    {0x2022, "*"},   {0x2026, "..."}, {0x2039, "<"},   {0x203A, ">"},   {0x203C, "!!"},
    {0x207F, "n"},   {0x20A7, "Pts"}, {0x20AC, "EUR"}, {0x2122, "(TM)"}, {0x2190, "<"},
    {0x2191, "^"},   {0x2192, ">"},   {0x2193, "v"},   {0x2194, "-"},   {0x2195, "|"},
    {0x21A8, "|"},   {0x2219, "."},   {0x221A, "V"},   {0x221E, "oo"},  {0x221F, "L"},
    {0x2229, "n"},   {0x2248, "~"},   {0x2261, "="},   {0x2264, "<="},  {0x2265, ">="},
    {0x2302, "^"},   {0x2310, "-"},   {0x2320, "|"},   {0x2321, "|"},   {0x2500, "-"},
    {0x2502, "|"},   {0x250C, "+"},   {0x2510, "+"},   {0x2514, "+"},   {0x2518, "+"},
    {0x251C, "+"},   {0x2524, "+"},   {0x252C, "+"},   {0x2534, "+"},   {0x253C, "+"},
    {0x2550, "─"},   {0x2551, "│"},   {0x2552, "┌"},   {0x2553, "┌"},   {0x2554, "┌"},
    {0x2555, "┐"},   {0x2556, "┐"},   {0x2557, "┐"},   {0x2558, "└"},   {0x2559, "└"},
    {0x255A, "└"},   {0x255B, "┘"},   {0x255C, "┘"},   {0x255D, "┘"},   {0x255E, "├"},
    {0x255F, "├"},   {0x2560, "├"},   {0x2561, "┤"},   {0x2562, "┤"},   {0x2563, "┤"},
    {0x2564, "┬"},   {0x2565, "┬"},   {0x2566, "┬"},   {0x2567, "┴"},   {0x2568, "┴"},
    {0x2569, "┴"},   {0x256A, "┼"},   {0x256B, "┼"},   {0x256C, "┼"},   {0x2580, "#"},
    {0x2584, "#"},   {0x2588, "#"},   {0x258C, "#"},   {0x2590, "#"},   {0x2591, "▒"},
    {0x2592, "#"},   {0x2593, "▒"},   {0x25A0, "*"},   {0x25AC, "-"},   {0x25B2, "^"},
    {0x25B6, ">"},   {0x25BA, ">"},   {0x25BC, "v"},   {0x25C0, "<"},   {0x25C4, "<"},
    {0x25CB, "o"},   {0x25CF, "*"},   {0x25D8, "*"},   {0x25D9, "o"},   {0x263A, ":)"},
    {0x263B, ":)"},  {0x263C, "*"},   {0x2640, "f"},   {0x2642, "m"},   {0x2660, "*"},
    {0x2663, "*"},   {0x2665, "*"},   {0x2666, "*"},   {0x266A, "*"},   {0x266B, "*"},
    {0xFFFD, "?"},
};

}  // namespace

std::u32string Fallback(char32_t c) {
  if (c < 0x80) return std::u32string(1, c);
  const auto* end = std::end(kPlainForms);
  const auto* it = std::lower_bound(std::begin(kPlainForms), end, c,
                                    [](const PlainForm& f, char32_t x) { return f.c < x; });
  // lower_bound returns the first row not below c, which may belong to another character: U+0100
  // lands on the row of U+0152 and has to give "?".
  if (it == end || it->c != c) return U"?";
  return Decode(it->form);
}

Shown Transliterate(const std::u32string& source, Shows shows) {
  Shown out;
  out.at.reserve(source.size() + 1);
  const auto fits = [&](char32_t c) { return c < 0x80 || shows(c); };
  for (char32_t raw : source) {
    out.at.push_back(out.text.size());
    // Line breaks stay for the wrapping; other control characters become
    // the symbols they are drawn as.
    const char32_t c = raw == U'\n' || raw == U'\r' ? raw : Printable(raw);
    if (fits(c)) {
      out.text.push_back(c);
      continue;
    }
    for (char32_t d : Fallback(c)) {
      if (fits(d)) {
        out.text.push_back(d);
        continue;
      }
      for (char32_t e : Fallback(d)) out.text.push_back(e < 0x80 ? e : U'?');
    }
  }
  out.at.push_back(out.text.size());
  return out;
}

Caption Transliterate(const Caption& caption, Shows shows) {
  Shown shown = Transliterate(caption.text, shows);
  Caption out = caption;
  out.text = std::move(shown.text);
  if (caption.hotPos >= 0 && caption.hotPos < static_cast<int>(caption.text.size()))
    out.hotPos = static_cast<int>(shown.at[static_cast<size_t>(caption.hotPos)]);
  return out;
}

namespace {

std::vector<const PreparedRows*>& Prepared() {
  static std::vector<const PreparedRows*> prepared;
  return prepared;
}

}  // namespace

void AddPreparedRows(const PreparedRows& rows) {
  std::vector<const PreparedRows*>& prepared = Prepared();
  if (std::find(prepared.begin(), prepared.end(), &rows) == prepared.end()) prepared.push_back(&rows);
}

const PreparedRows* FindPreparedRows(std::string_view utf8, int width, Shows shows) {
  for (const PreparedRows* p : Prepared())
    if (p->width == width && p->utf8 == utf8 && std::all_of(p->uses.begin(), p->uses.end(), shows))
      return p;
  return nullptr;
}

ShownRows ShowAndWrap(const std::string& utf8, int width, Shows shows) {
  ShownRows out;
  if (const PreparedRows* p = FindPreparedRows(utf8, width, shows)) {
    out.rows.reserve(p->starts.size());
    for (size_t r = 0; r < p->starts.size(); ++r)
      out.rows.emplace_back(p->shown.substr(p->starts[r], p->lengths[r]));
    out.starts.assign(p->starts.begin(), p->starts.end());
    return out;
  }
  Shown shown = Transliterate(Decode(utf8), shows);
  out.rows = WrapText(shown.text, width, &out.starts);
  out.at = std::move(shown.at);
  return out;
}

}  // namespace varno::ui::txt
