#include "pcemu/keyboard.h"

#include "bootmgr/layout.h"

namespace varno::pcemu {

namespace {
constexpr std::uint32_t kShiftFlags = 0x417;
constexpr std::uint8_t kLeftShift = 0x2A, kBreak = 0x80, kPrefix = 0xE0, kShiftBit = 0x02;
constexpr std::uint8_t kUsY = 0x15, kUsZ = 0x2C;  // the keys labelled Y and Z in the US layout
}  // namespace

TypedKey TypedChar(char c) {
  const std::optional<LayoutKey> key = UsLayoutKey(c);
  return {keys::Char(c), key && key->shifted, false};
}

bool Keyboard::Feed(EmbeddedPc& pc, bool atKeyWait) {
  const bool driver = pc.Word(bootmgr::kWorkKbdSegment) != 0;
  pc.keyboard.from_bios_buffer = driver;
  while (!typed_.empty()) {
    const TypedKey k = typed_.front();
    typed_.pop_front();
    if (!driver) {
      pc.PushKey(k.key);
      continue;
    }
    // The driver lays the keys out as a German keyboard: the character
    // typed is the key that gives it there (Y and Z change places).
    std::uint8_t scan = k.key.scan;
    if (swapYZ_ && !k.extended && (scan == kUsY || scan == kUsZ)) scan = scan == kUsY ? kUsZ : kUsY;
    if (k.shifted) codes_.push_back(kLeftShift);
    if (k.extended) codes_.push_back(kPrefix);
    codes_.push_back(scan);
    if (k.extended) codes_.push_back(kPrefix);
    codes_.push_back(static_cast<std::uint8_t>(scan | kBreak));
    if (k.shifted) codes_.push_back(kLeftShift | kBreak);
  }
  if (!driver || codes_.empty()) return false;
  const std::uint8_t code = codes_.front();
  codes_.pop_front();
  // The BIOS keeps the shift state at 0417h; the PC's BIOS leaves it alone.
  const std::uint8_t flags = pc.Byte(kShiftFlags);
  if (code == kLeftShift) pc.SetByte(kShiftFlags, flags | kShiftBit);
  if (code == (kLeftShift | kBreak)) pc.SetByte(kShiftFlags, flags & ~kShiftBit);
  pc.keyboard.port60 = code;
  if (atKeyWait) pc.TakeInterrupt(0x09);
  else pc.RaiseInterrupt(0x09);
  return !codes_.empty();
}

}  // namespace varno::pcemu
