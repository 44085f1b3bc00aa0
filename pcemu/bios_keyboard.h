// The embedded PC's keyboard: the keys INT 16h delivers, the keyboard
// controller behind port 60h, and the BIOS keyboard interrupt (INT 09h)
// that fills the buffer at 0040:001E, with the US layout of the main block.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace varno::pcemu {

class EmbeddedPc;

// One key as INT 16h/00h delivers it. When shift_flags is set, 0000:0417
// takes that value at the moment the key is read (Scroll Lock = 10h).
struct Key {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  std::optional<std::uint8_t> shift_flags;
};

namespace keys {
inline constexpr Key kEnter{0x0D, 0x1C, {}};
inline constexpr Key kSpace{0x20, 0x39, {}};
inline constexpr Key kEsc{0x1B, 0x01, {}};
inline constexpr Key kUp{0x00, 0x48, {}};
inline constexpr Key kDown{0x00, 0x50, {}};
inline constexpr Key kF9{0x00, 0x43, {}};
inline constexpr Key kF10{0x00, 0x44, {}};
Key F(int n);          // F1..F10
// Printable ASCII with the scan code of its key in the US layout: a letter
// (either case), a digit or a character of the unshifted keys; the other
// characters (those of the shifted keys but the capitals) come with scan
// code 0.
Key Char(char c);
}  // namespace keys

// The key of the main block (digits, letters, punctuation) that gives `c`
// in the US layout, and whether it takes Shift; nullopt for any other
// character.
struct LayoutKey {
  std::uint8_t scan = 0;
  bool shifted = false;
};
std::optional<LayoutKey> UsLayoutKey(char c);

// The word the BIOS keyboard interrupt stores for a make code in the US
// layout, given the shift flags at 0417h and whether E0h came before: the
// character (Shift, Caps Lock, Ctrl, Alt and Num Lock applied) with the
// scan code; E0h for the grey keys; 0 when the key stores nothing.
std::uint16_t UsKeyWord(std::uint8_t scan, std::uint8_t shift_flags, bool prefix_e0);

struct KeyboardState {
  // What INT 16h delivers, unless from_bios_buffer.
  std::deque<Key> queue;
  // INT 16h reads the BIOS keyboard buffer at 0040:001E (filled by INT 09h
  // from port 60h) instead of queue: keys typed as scan codes, through a
  // keyboard driver the guest installed.
  bool from_bios_buffer = false;
  std::uint8_t port60 = 0;           // what IN 60h reads (keyboard data)
  // The keyboard controller. EmbeddedPc::SendScanCodes() queues codes in
  // `codes` and raises INT 09h for each. Latched (the default): the next
  // code is put into port60 as its interrupt is taken, and IN 60h reads
  // port60 as often as it is read. With next_byte_on_read, as QEMU's
  // controller does, every IN 60h takes the next queued code into port60
  // (with none left it reads the last one again), so a second read within
  // one interrupt gets the following code.
  bool next_byte_on_read = false;
  std::deque<std::uint8_t> codes;
  // Set by EmbeddedPc::EnableKeyboardIntercept().
  bool intercept = false;
  // The BIOS keeps the shift keys itself: Shift (2Ah, 36h), left Ctrl and
  // Alt (1Dh, 38h) and, behind E0h, right Ctrl and Alt set and clear their
  // bits at 0417h, 0418h and 0496h (press and release).
  bool bios_tracks_modifiers = false;
  // The BIOS keyboard interrupt (the INT 09h service): reads port 60h;
  // E0h/E1h set the prefix bits at 0496h, which the next code clears;
  // Num Lock and Caps Lock presses toggle their bits at 0417h; any other
  // make code puts the word key_word gives (UsKeyWord when unset, 0 =
  // none) at the tail of the buffer at 0040:001E; a full buffer is counted
  // in the trace's keyboard_full (the BIOS would beep). Release codes store
  // nothing.
  std::function<std::uint16_t(EmbeddedPc&, std::uint8_t scan)> key_word;
};

}  // namespace varno::pcemu
