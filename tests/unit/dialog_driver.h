// Plays a user's input against a form record the way the terminal view
// does: focus moves fire LostFocus then GotFocus, typing fires KeyPress for
// every character (a handler may swallow it) and Change for every character
// that went in, check boxes and option buttons change their value before
// Click, and disabled or invisible controls (or controls inside a disabled
// or invisible frame) take no input.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ui/forms.h"

namespace varno::test::user {

inline bool Usable(ui::Form& f, const std::string& key) {
  const ui::Control* c = f.Find(key);
  for (int depth = 0; c && depth < 16; ++depth) {
    if (!c->enabled || !c->visible) return false;
    if (c->container.empty()) return true;
    c = f.Find(c->container);
  }
  return c != nullptr;
}

inline std::string KeyOf(const std::string& name, int index) {
  return index < 0 ? name : name + "(" + std::to_string(index) + ")";
}

// Moves the focus; a LostFocus handler that sets the focus elsewhere wins.
inline bool Focus(ui::Form& f, const std::string& key) {
  if (!Usable(f, key)) return false;
  const std::string old = f.focus;
  if (old == key) return true;
  std::string target = key;
  if (ui::Control* o = old.empty() ? nullptr : f.Find(old)) {
    f.focus = key;
    f.Fire(o, ui::Event::LostFocus);
    if (f.unloaded) return true;
    if (!f.focus.empty() && f.focus != key && Usable(f, f.focus)) target = f.focus;
  }
  f.focus = target;
  if (ui::Control* c = f.Find(target)) f.Fire(c, ui::Event::GotFocus);
  return true;
}

// The next usable tab stop after the focused control.
inline void Tab(ui::Form& f) {
  const ui::Control* cur = f.focus.empty() ? nullptr : f.Find(f.focus);
  const int from = cur ? cur->tab : -1;
  const ui::Control* best = nullptr;
  const ui::Control* first = nullptr;
  for (const ui::Control& c : f.controls) {
    if (c.tab < 0 || c.kind == ui::Kind::Frame || c.kind == ui::Kind::Label) continue;
    if (!Usable(f, c.Key())) continue;
    if (!first || c.tab < first->tab) first = &c;
    if (c.tab > from && (!best || c.tab < best->tab)) best = &c;
  }
  if (!best) best = first;
  if (best) Focus(f, best->Key());
}

inline int Decode(const std::string& s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  int n = b(i) >= 0xF0 ? 4 : b(i) >= 0xE0 ? 3 : b(i) >= 0xC0 ? 2 : 1;
  int c = n == 1 ? b(i) : b(i) & (0x7F >> n);
  for (int k = 1; k < n; ++k) c = (c << 6) | (b(i + k) & 0x3F);
  i += n;
  return c;
}

inline std::string Encode(int c) {
  std::string out;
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
  return out;
}

// A key handed to the focused control's KeyPress; returns the key as the
// handler left it.
inline int Key(ui::Form& f, int code) {
  ui::Control* c = f.focus.empty() ? nullptr : f.Find(f.focus);
  if (!c) return code;
  f.Fire(c, ui::Event::KeyPress, code);
  return code;
}

// Focuses the box and types text; a selection of the whole text (focus
// selects all) is replaced by the first character that goes in.
inline bool Type(ui::Form& f, const std::string& key, const std::string& text) {
  if (!Focus(f, key) || f.unloaded) return false;
  ui::Control* c = f.Find(key);
  for (std::size_t i = 0; i < text.size() && !f.unloaded;) {
    int code = Decode(text, i);
    f.Fire(c, ui::Event::KeyPress, code);
    if (code == 0 || f.unloaded) continue;
    std::size_t chars = 0;
    for (unsigned char ch : c->text) chars += (ch & 0xC0) != 0x80;
    if (c->selLength > 0 && static_cast<std::size_t>(c->selLength) >= chars) c->text.clear();
    c->text += Encode(code);
    c->selLength = 0;
    f.Fire(c, ui::Event::Change);
  }
  return true;
}

// Focuses the box and erases its text with Backspace (focus selects all).
inline bool Erase(ui::Form& f, const std::string& key) {
  if (!Focus(f, key) || f.unloaded) return false;
  ui::Control* c = f.Find(key);
  int code = ui::kKeyBackspace;
  f.Fire(c, ui::Event::KeyPress, code);
  if (code == 0 || c->text.empty()) return true;
  c->text.clear();
  c->selStart = c->selLength = 0;
  f.Fire(c, ui::Event::Change);
  return true;
}

// Focuses the control and clicks it; check boxes toggle, option buttons
// become the chosen one of their group first.
inline bool Click(ui::Form& f, const std::string& name, int index = -1) {
  const std::string key = KeyOf(name, index);
  if (!Focus(f, key)) return false;
  if (f.unloaded) return true;
  ui::Control& c = f(name, index);
  if (c.kind == ui::Kind::CheckBox) {
    c.value = c.value ? 0 : 1;
  } else if (c.kind == ui::Kind::OptionButton) {
    if (c.value) return true;
    for (ui::Control& o : f.controls)
      if (o.kind == ui::Kind::OptionButton && o.container == c.container) o.value = 0;
    c.value = 1;
  }
  f.Fire(&c, ui::Event::Click);
  return true;
}

// Chooses item i of a list box.
inline bool Choose(ui::Form& f, const std::string& name, int i) {
  if (!Focus(f, KeyOf(name, -1))) return false;
  ui::Control& c = f(name);
  if (i < 0 || i >= c.ListCount()) return false;
  if (c.listIndex == i) return true;
  c.listIndex = i;
  f.Fire(&c, ui::Event::Click);
  return true;
}

}  // namespace varno::test::user
