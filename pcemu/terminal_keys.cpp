/*
 * Splits terminal bytes into keys in a single pass: escape sequences are looked up in a table,
 * UTF-8 is decoded, and the rest is sorted by byte value, with the results queued through
 * Keyboard::Type in input order. No state is kept between calls, so an escape sequence or a
 * multi-byte character has to arrive whole in one input.
 */
#include "pcemu/terminal_keys.h"

#include "base/text.h"

namespace varno::pcemu {

namespace {

struct Sequence {
  std::string_view text;  // after the Escape
  Key key;
  // Feed puts E0h before both codes of such a key, so with the driver kUp is sent as E0 48 E0 C8.
  bool extended;          // a key of the cursor block (E0h)
};

constexpr Key kRight{0x00, 0x4D, {}}, kLeft{0x00, 0x4B, {}}, kHome{0x00, 0x47, {}},
    kEnd{0x00, 0x4F, {}}, kDelete{0x00, 0x53, {}};
constexpr Key kBackspace{0x08, 0x0E, {}}, kTab{0x09, 0x0F, {}};

// No sequence is the start of another.
const Sequence kSequences[] = {
    {"[A", keys::kUp, true},      {"[B", keys::kDown, true},
    {"[C", kRight, true},         {"[D", kLeft, true},
    {"OA", keys::kUp, true},      {"OB", keys::kDown, true},
    {"OP", keys::F(1), false},    {"OQ", keys::F(2), false},
    {"OR", keys::F(3), false},    {"OS", keys::F(4), false},
    {"[11~", keys::F(1), false},  {"[12~", keys::F(2), false},
    {"[13~", keys::F(3), false},  {"[14~", keys::F(4), false},
    {"[15~", keys::F(5), false},  {"[17~", keys::F(6), false},
    {"[18~", keys::F(7), false},  {"[19~", keys::F(8), false},
    {"[20~", keys::F(9), false},  {"[21~", keys::F(10), false},
    {"[H", kHome, true},          {"[F", kEnd, true},
    {"[1~", kHome, true},         {"[4~", kEnd, true},
    {"[3~", kDelete, true},
};

}  // namespace

bool TypeTerminalInput(std::string_view input, Keyboard& keyboard) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(input[i]);
    if (c == 0x03) return false;
    if (c == 0x1B) {
      // a sequence of the cursor and function keys, or a lone Escape
      const std::string_view rest = input.substr(i + 1);
      bool matched = false;
      for (const Sequence& s : kSequences) {
        if (rest.starts_with(s.text)) {
          keyboard.Type({s.key, false, s.extended});
          // Leaves i on the sequence's last byte for ++i to step over: with ESC [ A at 0, i
          // becomes 2.
          i += s.text.size();
          matched = true;
          break;
        }
      }
      // The bytes after an unmatched Escape go through the loop as ordinary input.
      if (!matched) keyboard.Type({keys::kEsc, false, false});
      continue;
    }
    if (c >= 0x80) {
      // a character of UTF-8; the C1 controls are not typed
      std::size_t next = i;
      const std::optional<char32_t> ch = ui::txt::NextChar(input, next);
      if (ch && *ch >= 0xA0) keyboard.Type(TypedChar(*ch));
      // NextChar has to move next forward even on malformed input, or ++i would return to the same
      // byte.
      i = next - 1;
      continue;
    }
    if (c == '\r' || c == '\n') keyboard.Type({keys::kEnter, false, false});
    else if (c == 0x7F || c == 0x08) keyboard.Type({kBackspace, false, false});
    else if (c == '\t') keyboard.Type({kTab, false, false});
    else if (c >= 0x20 && c < 0x7F) keyboard.Type(TypedChar(c));
  }
  return true;
}

}  // namespace varno::pcemu
