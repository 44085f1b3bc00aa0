#include "pcemu/embedded_pc.h"

#include <cstring>

namespace varno::pcemu {
namespace {

// The US layout of the main block: the keys from scan code `first` on, the
// character each gives plain and with Shift.
struct LayoutRow {
  std::uint8_t first;
  const char* plain;
  const char* shifted;
};
constexpr LayoutRow kUsLayout[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

// A buffer word as INT 16h functions 00h and 01h give it: the grey keys'
// E0h (cursor block: AL, keypad Enter and "/": AH) as the basic keyboard
// had them.
std::uint16_t BasicKeyWord(std::uint16_t word) {
  if ((word & 0xFF) == 0xE0 && (word >> 8) != 0) return word & 0xFF00;
  if ((word >> 8) == 0xE0) return static_cast<std::uint16_t>(((word & 0xFF) == 0x0D ? 0x1C : 0x35) << 8 | (word & 0xFF));
  return word;
}

constexpr std::uint16_t kInterceptInt09 = 0x0100;  // F000:0100
// INT 15h/C0h: the system configuration table at F000:E6F5; feature byte 1
// (offset 5) bit 4: INT 09h calls INT 15h/4Fh.
constexpr std::uint16_t kConfigTable = 0xE6F5;
constexpr std::uint8_t kConfigTableBytes[] = {0x08, 0x00, 0xFC, 0x01, 0x00, 0x70 | 0x10, 0, 0, 0, 0};

}  // namespace

// ---------------------------------------------------------------- the US layout

std::optional<LayoutKey> UsLayoutKey(char c) {
  if (c == 0) return std::nullopt;
  for (const LayoutRow& row : kUsLayout) {
    if (const char* p = std::strchr(row.plain, c))
      return LayoutKey{static_cast<std::uint8_t>(row.first + (p - row.plain)), false};
    if (const char* p = std::strchr(row.shifted, c))
      return LayoutKey{static_cast<std::uint8_t>(row.first + (p - row.shifted)), true};
  }
  return std::nullopt;
}

namespace keys {
Key F(int n) { return Key{0x00, static_cast<std::uint8_t>(0x3A + n), {}}; }

Key Char(char c) {
  if (c == ' ') return keys::kSpace;
  const std::optional<LayoutKey> key = UsLayoutKey(c);
  const bool capital = c >= 'A' && c <= 'Z';
  if (key && (!key->shifted || capital)) return Key{static_cast<std::uint8_t>(c), key->scan, {}};
  return Key{static_cast<std::uint8_t>(c), 0x00, {}};
}
}  // namespace keys

std::uint16_t UsKeyWord(std::uint8_t scan, std::uint8_t shift_flags, bool prefix_e0) {
  const std::uint16_t high = static_cast<std::uint16_t>(scan << 8);
  if (prefix_e0) return high | 0xE0;                    // cursor block, grey keys
  if (scan == 0x56) return high | ((shift_flags & 0x03) ? '|' : '\\');
  if (scan == 0x39) return high | ' ';
  if (scan == 0x1C) return high | 0x0D;                  // Enter
  if (scan == 0x01) return high | 0x1B;                  // Escape
  if (scan == 0x0E) return high | 0x08;                  // Backspace
  if (scan == 0x0F) return high | 0x09;                  // Tab
  if (scan == 0x53) return (shift_flags & 0x20) ? high | '.' : high;  // Num Lock
  if (scan >= 0x3B && scan <= 0x44) return high;         // F1..F10
  if (scan == 0x52) return high;                         // Insert
  for (const LayoutRow& row : kUsLayout) {
    const std::size_t n = std::strlen(row.plain);
    if (scan < row.first || scan >= row.first + n) continue;
    const char plain = row.plain[scan - row.first];
    if (shift_flags & 0x08) return high;                 // Alt: scan code only
    if (shift_flags & 0x04) {                            // Ctrl: letters, Ctrl+2
      if (plain >= 'a' && plain <= 'z') return high | (plain & 0x1F);
      return scan == 0x03 ? high : 0;
    }
    bool upper = (shift_flags & 0x03) != 0;
    if (plain >= 'a' && plain <= 'z' && (shift_flags & 0x40)) upper = !upper;
    return high | static_cast<std::uint8_t>(upper ? row.shifted[scan - row.first] : plain);
  }
  return 0;
}

// ---------------------------------------------------------------- set-up, INT 15h

void EmbeddedPc::InstallKeyboardBios() {
  // The BIOS keyboard interrupt with the intercept: x86 code that reads port
  // 60h once, calls INT 15h AH=4Fh with the code in AL and CF = 1, and, when
  // CF comes back set, has the key processed by the C++ service behind the
  // stub of vector kKeyService (AL = the code it may have changed).
  const std::uint8_t interceptInt09[] = {
      0x50,                                // push ax
      0xE4, 0x60,                          // in   al, 60h
      0xB4, 0x4F,                          // mov  ah, 4Fh
      0xF9,                                // stc
      0xCD, 0x15,                          // int  15h
      0x73, 0x06,                          // jnc  .done
      0x9C,                                // pushf
      0x9A, kKeyService, 0x00, 0x00, 0xF0,  // call far F000:kKeyService
      0xB0, 0x20,                          // .done: mov al, 20h
      0xE6, 0x20,                          // out  20h, al (end of interrupt)
      0x58,                                // pop  ax
      0xCF,                                // iret
  };
  Write(kBiosSegment + kInterceptInt09, interceptInt09);
  Write(kBiosSegment + kConfigTable, kConfigTableBytes);
}

void EmbeddedPc::EnableKeyboardIntercept() {
  keyboard.intercept = true;
  SetWord(0x09 * 4, kInterceptInt09);
}

// INT 15h: C0h reports the configuration table (with the intercept); every
// other function is unsupported (AH = 86h, CF = 1).
void EmbeddedPc::Handle15() {
  if (AH() == 0xC0 && keyboard.intercept) {
    SetReg(UC_X86_REG_ES, 0xF000);
    SetReg(UC_X86_REG_BX, kConfigTable);
    SetAH(0x00);
    SetCarry(false);
    return;
  }
  SetAH(0x86);
  SetCarry(true);
}

// ---------------------------------------------------------------- INT 16h

EmbeddedPc::Service EmbeddedPc::Handle16() {
  switch (AH()) {
    case 0x00:
    case 0x10: return Handle1600();
    case 0x01:
    case 0x11: return Handle1601();
    case 0x02:
    case 0x12: Handle1602(); return Service::kDone;
    default:
      UnknownCall(0x16);
      return Service::kDone;
  }
}

void EmbeddedPc::DeliverShift(const Key& key) {
  if (key.shift_flags) SetByte(0x417, *key.shift_flags);
}

EmbeddedPc::Service EmbeddedPc::Handle1600() {
  if (keyboard.from_bios_buffer) {
    const std::vector<std::uint16_t> words = KeyboardBuffer();
    if (words.empty()) return Service::kBlock;
    std::uint16_t head = static_cast<std::uint16_t>(Word(0x41A) + 2);
    if (head == Word(0x482)) head = Word(0x480);
    SetWord(0x41A, head);
    SetReg(UC_X86_REG_AX, BasicKeyWord(words.front()));
    return Service::kDone;
  }
  if (keyboard.queue.empty()) return Service::kBlock;
  const Key key = keyboard.queue.front();
  keyboard.queue.pop_front();
  DeliverShift(key);
  SetReg(UC_X86_REG_AX, key.scan << 8 | key.ascii);
  return Service::kDone;
}

EmbeddedPc::Service EmbeddedPc::Handle1601() {
  if (keyboard.from_bios_buffer) {
    const std::vector<std::uint16_t> words = KeyboardBuffer();
    if (!words.empty()) {
      SetReg(UC_X86_REG_AX, BasicKeyWord(words.front()));
      SetZero(false);
      return Service::kDone;
    }
  }
  if (keyboard.queue.empty() || keyboard.from_bios_buffer) {
    if (idle_polls_seen_ >= limits.idle_polls) {
      Halt(Stop::kIdle);
      return Service::kStop;
    }
    ++idle_polls_seen_;
    if (hooks.on_idle_poll) hooks.on_idle_poll(*this);
    SetZero(true);
    return Service::kDone;
  }
  const Key& key = keyboard.queue.front();
  DeliverShift(key);
  SetReg(UC_X86_REG_AX, key.scan << 8 | key.ascii);
  SetZero(false);
  return Service::kDone;
}

void EmbeddedPc::Handle1602() { SetAL(Byte(0x417)); }

// ---------------------------------------------------------------- INT 09h, port 60h

void EmbeddedPc::SendScanCodes(std::initializer_list<std::uint8_t> codes) {
  for (std::uint8_t code : codes) {
    keyboard.codes.push_back(code);
    RaiseInterrupt(0x09);
  }
}

void EmbeddedPc::Handle09() { ProcessKey(InPort(0x60)); }

void EmbeddedPc::TrackModifier(std::uint8_t code, bool prefix_e0) {
  const bool release = code & 0x80;
  const std::uint8_t key = code & 0x7F;
  std::uint8_t flags2 = Byte(0x418), flags3 = Byte(0x496);
  auto set = [release](std::uint8_t& flags, std::uint8_t bit) {
    flags = static_cast<std::uint8_t>(release ? flags & ~bit : flags | bit);
  };
  std::uint8_t shift = Byte(0x417);
  if (key == 0x2A || key == 0x36) {
    if (!prefix_e0) set(shift, key == 0x2A ? 0x02 : 0x01);  // E0h 2Ah: a fake shift
  } else if (key == 0x1D) {
    set(prefix_e0 ? flags3 : flags2, prefix_e0 ? 0x04 : 0x01);
  } else {
    set(prefix_e0 ? flags3 : flags2, prefix_e0 ? 0x08 : 0x02);
  }
  shift = static_cast<std::uint8_t>((shift & ~0x0C) | ((flags2 & 0x01) || (flags3 & 0x04) ? 0x04 : 0) |
                                    ((flags2 & 0x02) || (flags3 & 0x08) ? 0x08 : 0));
  SetByte(0x417, shift);
  SetByte(0x418, flags2);
  SetByte(0x496, flags3);
}

void EmbeddedPc::ProcessKey(std::uint8_t code) {
  ++trace.bios_keyboard_calls;
  const std::uint8_t flags3 = Byte(0x496);
  if (code == 0xE0 || code == 0xE1) {
    SetByte(0x496, static_cast<std::uint8_t>((flags3 & ~0x03) | (code == 0xE0 ? 0x02 : 0x01)));
    return;
  }
  SetByte(0x496, flags3 & ~0x03);
  const std::uint8_t key = code & 0x7F;
  if (keyboard.bios_tracks_modifiers && (key == 0x2A || key == 0x36 || key == 0x1D || key == 0x38)) {
    TrackModifier(code, (flags3 & 0x02) != 0);
    return;
  }
  if (code & 0x80) return;
  const std::uint8_t flags = Byte(0x417);
  if (code == 0x45 || code == 0x3A) {
    SetByte(0x417, flags ^ (code == 0x45 ? 0x20 : 0x40));
    return;
  }
  const std::uint16_t word = keyboard.key_word ? keyboard.key_word(*this, code)
                                              : UsKeyWord(code, flags, (flags3 & 0x02) != 0);
  if (word == 0) return;
  const std::uint16_t tail = Word(0x41C);
  std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
  if (next == Word(0x482)) next = Word(0x480);
  if (next == Word(0x41A)) {
    ++trace.keyboard_full;
    return;
  }
  SetWord(0x400 + tail, word);
  SetWord(0x41C, next);
}

std::vector<std::uint16_t> EmbeddedPc::KeyboardBuffer() const {
  std::vector<std::uint16_t> words;
  std::uint16_t at = Word(0x41A);
  const std::uint16_t tail = Word(0x41C), start = Word(0x480), end = Word(0x482);
  for (int guard = 0; at != tail && guard < 64; ++guard) {
    words.push_back(Word(0x400 + at));
    at = static_cast<std::uint16_t>(at + 2);
    if (at == end) at = start;
  }
  return words;
}

void EmbeddedPc::DrainKeyboardBuffer() {
  SetWord(0x41A, Word(0x480));
  SetWord(0x41C, Word(0x480));
}

std::uint8_t EmbeddedPc::KeyboardDataIn() {
  if (keyboard.next_byte_on_read && !keyboard.codes.empty()) {
    keyboard.port60 = keyboard.codes.front();
    keyboard.codes.pop_front();
  }
  ++trace.port60_reads;
  return keyboard.port60;
}

void EmbeddedPc::LatchScanCode() {
  if (keyboard.next_byte_on_read || keyboard.codes.empty()) return;
  keyboard.port60 = keyboard.codes.front();
  keyboard.codes.pop_front();
}

}  // namespace varno::pcemu
