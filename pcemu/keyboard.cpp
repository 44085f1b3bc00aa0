/*
 * Turns typed keys into input for the embedded PC by one of two routes, which Feed chooses afresh
 * from a word in guest memory that is nonzero once the driver is in place. Without the driver,
 * keys go whole into the PC's queue. With it, they become make and break codes in codes_, handed
 * over one per call, so the caller has to keep calling Feed while it returns true.
 */
#include "pcemu/keyboard.h"

#include <optional>
#include <string_view>
#include <utility>

#include "bootmgr/layout.h"

namespace varno::pcemu {

namespace {

using namespace std::string_view_literals;

constexpr std::uint8_t kLeftShift = 0x2A, kAlt = 0x38, kBreak = 0x80, kPrefix = 0xE0;

// The German keyboard (the keys of the main block and the space bar): the
// keys from scan code `first` on, what each is labelled with plain, with
// Shift and with AltGr (0: nothing).
struct GermanRow {
  std::uint8_t first;
  std::u32string_view plain, shifted, altgr;
};
// A label's index plus `first` is its scan code: z is at index 5 of the row from 10h, so 15h. The
// zeros in the AltGr strings keep later labels in place, and the sv suffix keeps a zero from
// ending the string.
constexpr GermanRow kGermanLayout[] = {
    {0x02, U"1234567890ß´"sv, U"!\"§$%&/()=?`"sv, U"\0²³\0\0\0{[]}\\"sv},
    {0x10, U"qwertzuiopü+"sv, U"QWERTZUIOPÜ*"sv, U"@\0€\0\0\0\0\0\0\0\0~"sv},
    {0x1E, U"asdfghjklöä^"sv, U"ASDFGHJKLÖÄ°"sv, {}},
    {0x2B, U"#yxcvbnm,.-"sv, U"'YXCVBNM;:_"sv, U"\0\0\0\0\0\0\0µ"sv},
    {0x39, U" "sv, {}, {}},
    {0x56, U"<"sv, U">"sv, U"|"sv},
};

// A key with the modifier held around it.
enum class Held { kNone, kShift, kAltGr };
struct Stroke {
  std::uint8_t scan;
  Held held;
};

std::optional<Stroke> GermanStroke(char32_t c) {
  // Zero marks an empty place in the AltGr strings, so a search for it would find a key.
  if (c == 0) return std::nullopt;
  for (const GermanRow& row : kGermanLayout) {
    const std::pair<std::u32string_view, Held> levels[] = {
        {row.plain, Held::kNone}, {row.shifted, Held::kShift}, {row.altgr, Held::kAltGr}};
    for (const auto& [labels, held] : levels)
      if (const std::size_t at = labels.find(c); at != labels.npos)
        return Stroke{static_cast<std::uint8_t>(row.first + at), held};
  }
  return std::nullopt;
}

std::optional<Stroke> UsStroke(char32_t c) {
  if (c == U' ') return Stroke{keys::kSpace.scan, Held::kNone};
  // The bound keeps the cast from folding a wider character onto ASCII: U+0141 would become A.
  const std::optional<LayoutKey> key =
      c < 0x80 ? UsLayoutKey(static_cast<char>(c)) : std::nullopt;
  if (!key) return std::nullopt;
  return Stroke{key->scan, key->shifted ? Held::kShift : Held::kNone};
}

}  // namespace

TypedKey TypedChar(char32_t c) {
  if (c >= 0x20 && c < 0x7F) {
    const char ascii = static_cast<char>(c);
    const std::optional<LayoutKey> key = UsLayoutKey(ascii);
    return {keys::Char(ascii), key && key->shifted, false, c};
  }
  return {Key{}, false, false, c};
}

bool Keyboard::Feed(EmbeddedPc& pc, bool atKeyWait) {
  const bool driver = pc.Word(bootmgr::kWorkKbdSegment) != 0;
  pc.keyboard.from_bios_buffer = driver;
  // As a PC's BIOS does, its INT 09h keeps the state of Shift and Alt.
  pc.keyboard.bios_tracks_modifiers = driver;
  while (!typed_.empty()) {
    const TypedKey k = typed_.front();
    typed_.pop_front();
    if (!driver) {
      if (k.key.ascii != 0 || k.key.scan != 0) pc.PushKey(k.key);
      continue;
    }
    Stroke key{k.key.scan, k.shifted ? Held::kShift : Held::kNone};
    if (k.character != 0) {
      const std::optional<Stroke> laid =
          germanKeys_ ? GermanStroke(k.character) : UsStroke(k.character);
      if (!laid) continue;
      key = *laid;
    }
    // The modifier goes down before the key and comes up after it: @ on the German layout becomes
    // E0 38 10 90 E0 B8.
    if (key.held == Held::kShift) codes_.push_back(kLeftShift);
    if (key.held == Held::kAltGr) codes_.insert(codes_.end(), {kPrefix, kAlt});
    if (k.extended) codes_.push_back(kPrefix);
    codes_.push_back(key.scan);
    if (k.extended) codes_.push_back(kPrefix);
    codes_.push_back(static_cast<std::uint8_t>(key.scan | kBreak));
    if (key.held == Held::kShift) codes_.push_back(kLeftShift | kBreak);
    if (key.held == Held::kAltGr) codes_.insert(codes_.end(), {kPrefix, kAlt | kBreak});
  }
  if (!driver || codes_.empty()) return false;
  // Port 60h holds one code at a time, and it must be there before the interrupt's handler reads
  // it.
  pc.keyboard.port60 = codes_.front();
  codes_.pop_front();
  if (atKeyWait) pc.TakeInterrupt(0x09);
  else pc.RaiseInterrupt(0x09);
  return !codes_.empty();
}

}  // namespace varno::pcemu
