// Keys typed at the embedded PC's keyboard: straight to INT 16h, or, once
// the boot code has installed its keyboard driver, as scan codes through
// port 60h and INT 09h (make and break codes, one per interrupt), so that
// the driver translates them as it would on a real PC: a character is then
// sent as the key that gives it on the German keyboard the driver lays out
// (Y and Z change places; what the terminal sends beyond ASCII is not typed).
#pragma once

#include <cstdint>
#include <deque>

#include "pcemu/embedded_pc.h"

namespace varno::pcemu {

struct TypedKey {
  Key key;                // the INT 16h word of the US layout
  bool shifted = false;   // needs Shift (a capital, "!" ...)
  bool extended = false;  // E0-prefixed (the cursor block)
};

// The key of a printable ASCII character.
TypedKey TypedChar(char c);

class Keyboard {
 public:
  void Type(const TypedKey& key) { typed_.push_back(key); }
  // Hands what was typed to pc: every key to INT 16h, or with the driver
  // in place the next scan code (at a key wait, atKeyWait, its interrupt is
  // taken at once). True while scan codes are still waiting.
  bool Feed(EmbeddedPc& pc, bool atKeyWait = false);
  bool Waiting() const { return !typed_.empty() || !codes_.empty(); }
  // For a test: the characters as the US layout's keys (no Y/Z exchange).
  void SendUsKeys() { swapYZ_ = false; }

 private:
  bool swapYZ_ = true;  // the German layout of the driver
  std::deque<TypedKey> typed_;
  std::deque<std::uint8_t> codes_;
};

}  // namespace varno::pcemu
