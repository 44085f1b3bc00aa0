/*
 * Text helpers that work on code points instead of bytes, so that one element stands for one
 * character. NextChar is the one UTF-8 reader, used by Decode and CharOffset alike, so their
 * counts agree even on malformed input; AppendUtf8 is the way back, used by Encode. On decoded
 * text, ParseCaption takes out hot-key markers, and SplitLines and WrapText break at the same line
 * ends, WrapText passing each line on to WrapParagraph.
 */
#include "ui/text.h"

#include "install/cp437.h"

namespace varno::ui::txt {

// Example: U+00E4 takes the two-byte branch, 0xC0 | 3 and 0x80 | 0x24, which gives C3 A4.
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

// The caller must make sure that i is below text.size(). On success i moves past the whole
// sequence, on failure by exactly one byte, so a loop over the text always gets ahead.
std::optional<char32_t> NextChar(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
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
    // These are continuation bytes without a lead, C0 and C1, which could only start overlong
    // forms, and F5 and above, which lie beyond U+10FFFF.
    ++i;
    return std::nullopt;
  }
  if (i + length > text.size()) {
    ++i;
    return std::nullopt;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char cont = byte(i + k);
    // Only the lead byte is given up, and the byte that broke the sequence is read again as a
    // start of its own: C3 41 gives one failure, then "A".
    if ((cont & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    ++i;
    return std::nullopt;
  }
  i += length;
  return c;
}

// Each failed byte becomes its own U+FFFD: a text cut off after E2 82 ends in two of them.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(NextChar(s, i).value_or(U'\uFFFD'));
  return out;
}

int CharCount(const std::string& utf8) { return CharOffset(utf8, utf8.size()); }

// An offset inside a character counts that character as well: offset 1 in the two bytes of U+00E4
// gives 1. Offsets past the end count the whole text.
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
  // The Latin-1 capitals lie 32 below their small letters; D7, the multiplication sign, sits among
  // them and has no partner.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

char32_t UpperKey(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  // F7 is the division sign. DF and FF stay outside the range, as their capitals are not in
  // Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  return c;
}

Caption ParseCaption(const std::string& utf8) {
  std::u32string in = Decode(utf8);
  Caption cap;
  for (size_t i = 0; i < in.size(); ++i) {
    // An "&" at the very end has nothing to mark and is kept as text.
    if (in[i] != U'&' || i + 1 >= in.size()) {
      cap.text.push_back(in[i]);
      continue;
    }
    char32_t next = in[i + 1];
    if (next == U' ') {  // "& " marks nothing
      cap.text.push_back(U'&');
      continue;
    }
    ++i;
    if (next == U'&') {
      cap.text.push_back(U'&');
      continue;
    }
    // The last marker wins: "&Ent&fernen" takes f, so that it does not
    // share its key with "&Einblenden" in the same window.
    cap.hotPos = static_cast<int>(cap.text.size());
    // hotPos counts in the text without markers, and the key is kept in lower case: "&Ja" gives
    // "Ja", position 0, key j.
    cap.hotKey = LowerKey(next);
    cap.text.push_back(next);
  }
  return cap;
}

// There is one line more than there are breaks: an empty text gives one empty line, and "a\r\n"
// gives "a" and an empty one.
std::vector<std::u32string> SplitLines(const std::u32string& text) {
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

// Fills rows word by word and notes in starts the offset in line at which each row begins. "ab cd"
// at width 2 gives "ab" and "cd" with starts 0 and 3, as the blank at the break belongs to no row.
std::vector<std::u32string> WrapParagraph(const std::u32string& line, int width,
                                          std::vector<size_t>* starts) {
  std::vector<std::u32string> rows(1);
  std::vector<size_t> first(1, 0);
  if (width < 1) width = 1;
  auto newRow = [&](size_t at) {
    rows.emplace_back();
    first.push_back(at);
  };
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == U' ') {
      if (static_cast<int>(rows.back().size()) >= width) {
        // The blank right after a full row is the break itself.
        if (rows.back().back() != U' ') {
          ++i;
          continue;
        }
        // The row is full and ends in a blank, so a further blank opens a new row instead of being
        // dropped.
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
      newRow(pos);
      room = width;
    }
    if (rows.back().empty()) first.back() = pos;
    // A word wider than a whole row is cut: "abcdef" at width 4 gives "abcd" and "ef". A remainder
    // that just fits ends the loop, so no empty row follows.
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
  // Running up to i == text.size() also wraps the last line, even an empty one, so the result has
  // at least one row.
  for (size_t i = 0; i <= text.size(); ++i) {
    bool end = i == text.size();
    if (!end && text[i] != U'\r' && text[i] != U'\n') continue;
    std::vector<size_t> rowStarts;
    auto rows = WrapParagraph(text.substr(lineStart, i - lineStart), width, &rowStarts);
    out.insert(out.end(), rows.begin(), rows.end());
    if (starts)
      for (size_t r : rowStarts) starts->push_back(lineStart + r);
    if (end) break;
    // A CR LF pair counts as one break and must be skipped before lineStart is set: in "ab\r\ncd"
    // the second line starts at 4.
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
  // 80h..9Fh are control characters in Unicode, so a middle dot takes their place.
  if (c >= 0x80 && c < 0xA0) return U'\u00B7';
  return c;
}

}  // namespace varno::ui::txt
