// Keys typed at the embedded PC's keyboard: straight to INT 16h, or, once
// the boot code has installed its keyboard driver, as scan codes through
// port 60h and INT 09h (make and break codes, one per interrupt), so that
// the driver translates them as it would on a real PC: a character is then
// sent as the key of the German keyboard the driver lays out that carries
// it, with Shift or AltGr (right Alt, E0h 38h) held around it.
#pragma once

#include <cstdint>
#include <deque>

#include "pcemu/embedded_pc.h"

namespace varno::pcemu {

struct TypedKey {
  Key key;                // the INT 16h word of the US layout
  bool shifted = false;   // needs Shift there (a capital, "!" ...)
  bool extended = false;  // E0-prefixed (the cursor block)
  char32_t character = 0; // a typed character: with the driver, its German key
};

// A typed character: printable ASCII with its key in the US layout, any
// other character (ä, ß, µ ...) with no US key, so that only the driver's
// German keyboard gives it.
TypedKey TypedChar(char32_t c);

class Keyboard {
 public:
  void Type(const TypedKey& key) { typed_.push_back(key); }
  // Hands what was typed to pc: every key to INT 16h, or with the driver
  // in place the next scan code (at a key wait, atKeyWait, its interrupt is
  // taken at once). True while scan codes are still waiting. A character
  // the keyboard in use has no key for is not typed.
  bool Feed(EmbeddedPc& pc, bool atKeyWait = false);
  bool Waiting() const { return !typed_.empty() || !codes_.empty(); }
  // For a test: through the driver, the characters as the US layout's keys.
  void SendUsKeys() { germanKeys_ = false; }

 private:
  bool germanKeys_ = true;  // the German layout of the driver
  std::deque<TypedKey> typed_;
  std::deque<std::uint8_t> codes_;
};

}  // namespace varno::pcemu
