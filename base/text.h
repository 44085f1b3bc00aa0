// Text helpers of the forms: the one UTF-8 decoder, caption hot keys, line
// splitting and word wrap. No toolkit types here: the logic and the view
// share these rules, and they are tested on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varno::ui::txt {

// The one UTF-8 decoder: the character at text[i], i advanced past it; for
// a malformed sequence (also overlong forms, surrogates, beyond U+10FFFF)
// nullopt, and i moves past its first byte only.
std::optional<char32_t> NextChar(std::string_view text, size_t& i);
void AppendUtf8(std::string& out, char32_t c);
// UTF-8 to characters; each byte of a malformed sequence becomes U+FFFD.
std::u32string Decode(const std::string& utf8);
std::string Encode(const std::u32string& text);
// The number of characters in utf8 (as Decode counts them).
int CharCount(const std::string& utf8);
// The character offset of a byte offset into utf8, e.g. of what
// std::string::find returned: the characters that start before byteOffset
// (an offset inside a character counts that character as begun; offsets
// past the end give CharCount). selStart and selLength count characters.
int CharOffset(const std::string& utf8, size_t byteOffset);

// A caption with its "&" markers resolved. The first "&x" makes x the hot
// key and is shown underlined; with several single "&" the last one marks
// the hot key and the others are dropped ("&Ent&fernen" reads "Entfernen"
// with the hot key f, clear of "&Einblenden" in the same window);
// "&&" is a literal "&"; an "&" before a blank or at the end is shown as it
// is.
struct Caption {
  std::u32string text;
  int hotPos = -1;        // index into text, -1 = no hot key
  char32_t hotKey = 0;    // lower-case form of the hot-key character
};
Caption ParseCaption(const std::string& utf8);

// Lower/upper case of the characters a hot key can be (ASCII and Latin-1).
char32_t LowerKey(char32_t c);
char32_t UpperKey(char32_t c);

// Splits at CR LF, CR or LF.
std::vector<std::u32string> SplitLines(const std::u32string& text);

// Wraps one paragraph into rows of at most width characters. Blanks are
// kept as they are (a run of blanks can fill a row of its own); a word that
// does not fit on the current row starts the next one; a word longer than
// the row is cut.
// starts, when given, receives the index in line of each row's first
// character.
std::vector<std::u32string> WrapParagraph(const std::u32string& line, int width,
                                          std::vector<size_t>* starts = nullptr);

// SplitLines, then WrapParagraph for each line; starts, when given, receives
// the index in text of each row's first character.
std::vector<std::u32string> WrapText(const std::u32string& text, int width,
                                     std::vector<size_t>* starts = nullptr);

// The cell a character is drawn as: control characters would make the
// terminal act (07h rings the bell), so 01h..1Fh are shown as the PC text
// screen shows them (18h up arrow, 19h down arrow), 00h as a blank.
char32_t Printable(char32_t c);


// Text for a terminal that cannot show every character. A character the
// terminal cannot show is written in its plain form: letters spelt out the
// German way (ä "ae", ß "ss") or without their accent (é "e"), arrows and
// symbols as the nearest ASCII sign (↑ "^", ↓ "v", ■ "*"), and double or
// heavy lines as the light line of the same shape (═ "─"), which terminals
// without such lines still draw through their own line-drawing set.
// Fallback gives that form for one character ("?" when none is known);
// each of its characters is ASCII or a light box-drawing character.
std::u32string Fallback(char32_t c);

// Whether the terminal shows a character (beyond ASCII, which it always
// shows). A plain function: it is asked once for every character drawn.
using Shows = bool (*)(char32_t c);

// What a terminal shows of a text: each character as Printable gives it,
// those that shows(c) refuses in their Fallback form (and a box-drawing
// character of that form it refuses too in its own). at[i] is the index in
// text of the first character that source character i became; at has one
// entry more than the source, the length of text.
struct Shown {
  std::u32string text;
  std::vector<size_t> at;
};
Shown Transliterate(const std::u32string& source, Shows shows);
// The same for a caption: its hot-key mark moves to the first character of
// what the hot-key character became; the hot key itself stays.
Caption Transliterate(const Caption& caption, Shows shows);

// A text as a multi-line box shows it: transliterated for the terminal
// (Transliterate), then wrapped to width (WrapText, with the character of
// the shown text each row starts at). at is Shown::at of the text, or empty
// when each character is shown as one character of its own (at[i] == i).
struct ShownRows {
  std::vector<std::u32string> rows;
  std::vector<size_t> starts;
  std::vector<size_t> at;
};
ShownRows ShowAndWrap(const std::string& utf8, int width, Shows shows);

// ShowAndWrap's result for one text and width, made when the program was
// built, for every terminal that shows each character of `uses`: then each
// character is its Printable form alone (shown), and row r is the
// lengths[r] characters of shown from starts[r] on. A long constant text
// (the help) is prepared this way, so that a box showing it only draws.
struct PreparedRows {
  std::string_view utf8;
  int width = 0;
  std::u32string_view shown;
  std::span<const std::uint32_t> starts;
  std::span<const std::uint32_t> lengths;
  std::u32string_view uses;  // the characters of shown beyond ASCII, each once
};
// Makes the prepared rows known to ShowAndWrap; they are kept (by
// reference) for the run.
void AddPreparedRows(const PreparedRows& rows);
// The prepared rows of utf8 at width that hold on a terminal with shows,
// nullptr when there are none.
const PreparedRows* FindPreparedRows(std::string_view utf8, int width, Shows shows);

}  // namespace varno::ui::txt
