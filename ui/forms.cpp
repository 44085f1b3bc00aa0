#include "ui/forms.h"

#include <algorithm>
#include <stdexcept>

#include "base/text.h"

namespace varno::ui {

// Fields without a parameter keep the defaults of Control: enabled, visible, nothing selected. The
// four sizes are plain ints in the order top, left, height, width, so a swapped pair compiles
// unnoticed.
Control MakeControl(const std::string& name, int index, Kind kind, const std::string& container,
                    int top, int left, int height, int width, int tab, const std::string& text) {
  Control c;
  c.name = name;
  c.index = index;
  c.kind = kind;
  c.container = container;
  c.top = top;
  c.left = left;
  c.height = height;
  c.width = width;
  c.tab = tab;
  c.text = text;
  return c;
}

// Index 0 is already an array member, so "Btn" with 0 gives "Btn(0)" while -1 gives "Btn".
// container, focus and focused all hold strings of this form.
std::string Control::Key() const {
  return index < 0 ? name : name + "(" + std::to_string(index) + ")";
}

void Control::AddItem(const std::string& item, long data) {
  // Items may have been put into the vector directly; padding with zeros first keeps the values
  // parallel and makes the insert position below valid.
  itemData.resize(items.size());
  auto at = sorted ? std::upper_bound(items.begin(), items.end(), item) : items.end();
  // Taken as a number before the insert, which invalidates the iterator. In a sorted list of A and
  // C, adding B gives pos 1 for both vectors.
  const auto pos = at - items.begin();
  items.insert(at, item);
  itemData.insert(itemData.begin() + pos, data);
}

// An index out of range and an item that has no value yet both read as 0.
long Control::ItemData(int i) const {
  return i >= 0 && i < static_cast<int>(itemData.size()) ? itemData[static_cast<size_t>(i)] : 0;
}

void Control::SetItemData(int i, long data) {
  if (i < 0 || i >= ListCount()) return;
  // The index was checked against items, so growing itemData to the same size makes the write
  // below stay in range.
  itemData.resize(items.size());
  itemData[static_cast<size_t>(i)] = data;
}

void Control::RemoveItem(int i) {
  if (i < 0 || i >= ListCount()) return;
  items.erase(items.begin() + i);
  if (i < static_cast<int>(itemData.size())) itemData.erase(itemData.begin() + i);
  // Keeps the selection inside the shortened list: with three items and listIndex 2, removing one
  // gives 1; removing the only item gives -1, no selection.
  if (listIndex >= ListCount()) listIndex = ListCount() - 1;
}

void Control::Clear() {
  items.clear();
  itemData.clear();
  listIndex = -1;
  topIndex = 0;
}

// A width of 30 leaves 26 characters; widths of 5 or less give 1, so the result is never zero or
// negative.
int ListTextWidth(const Control& list) { return std::max(1, list.width - 4); }

// Returns the first match in table order. The pointer leads into the controls vector, so adding or
// removing controls can leave it dangling.
Control* Form::Find(const std::string& key) {
  for (Control& c : controls)
    if (c.Key() == key) return &c;
  return nullptr;
}

// The non-const Find only reads, so casting the const away here changes nothing in the form.
const Control* Form::Find(const std::string& key) const { return const_cast<Form&>(*this).Find(key); }

// For controls the caller expects to exist: a miss throws instead of returning null. The message
// prints the index even for a plain control, as in "no control Status(-1) in MainForm".
Control& Form::operator()(const std::string& controlName, int index) {
  for (Control& c : controls)
    if (c.name == controlName && c.index == index) return c;
  throw std::out_of_range("no control " + controlName + "(" + std::to_string(index) + ") in " +
                          name);
}

const Control& Form::operator()(const std::string& controlName, int index) const {
  return const_cast<Form&>(*this)(controlName, index);
}

// Only records the request, with no event; SettleFocus makes the move. An unknown control throws
// before focus is changed.
void Form::SetFocus(const std::string& controlName, int index) {
  focus = (*this)(controlName, index).Key();
}

void Form::Fire(Control* control, Event event, int& key) {
  if (handler) handler(*this, control, event, key);
}

// ---------------------------------------------------------------------------
// The input rules.

namespace {

// Walks the chain of containers of control (nested frames nest at most a
// few deep; a cycle in a broken table stops after 16).
template <typename F>
bool AnyContainer(const Form& form, const Control& control, F&& pred) {
  std::string container = control.container;
  for (int depth = 0; !container.empty() && depth < 16; ++depth) {
    const Control* p = form.Find(container);
    // A container key that names no control ends the walk as if the form itself had been reached,
    // so the missing frame neither disables nor hides anything.
    if (!p) return false;
    if (pred(*p)) return true;
    container = p->container;
  }
  return false;
}

bool IsFocused(const Form& form, const Control& control) {
  return !form.focused.empty() && form.focused == control.Key();
}

void FireEvent(Form& form, Control& control, Event event) { form.Fire(&control, event); }

}  // namespace

const Control* ContainerOf(const Form& form, const Control& control) {
  return control.container.empty() ? nullptr : form.Find(control.container);
}

bool IsInside(const Form& form, const Control& control, const std::string& frameKey) {
  return AnyContainer(form, control, [&](const Control& p) { return p.Key() == frameKey; });
}

bool IsEnabledIn(const Form& form, const Control& control) {
  return control.enabled && !AnyContainer(form, control, [](const Control& p) { return !p.enabled; });
}

bool IsVisibleIn(const Form& form, const Control& control) {
  return control.visible && !AnyContainer(form, control, [](const Control& p) { return !p.visible; });
}

bool IsUsable(const Form& form, const Control& control) {
  return IsEnabledIn(form, control) && IsVisibleIn(form, control);
}

bool TakesFocus(Kind kind) { return kind != Kind::Frame && kind != Kind::Label; }

bool CanFocus(const Form& form, const Control& control) {
  return TakesFocus(control.kind) && control.tab >= 0 && IsUsable(form, control);
}

// An empty frameKey searches the whole form. The strict comparison lets the earlier control in the
// table win when tab numbers are equal.
Control* FirstTabStop(Form& form, const std::string& frameKey) {
  Control* best = nullptr;
  for (Control& c : form.controls)
    if (CanFocus(form, c) && (frameKey.empty() || IsInside(form, c, frameKey)) &&
        (!best || c.tab < best->tab))
      best = &c;
  return best;
}

// Does not wrap round: with stops 1, 4 and 7, after 3 gives 4 and after 7 gives nullptr. A label
// with tab -1 leads to the lowest stop of the form.
Control* NextTabStopAfter(Form& form, int after) {
  Control* best = nullptr;
  for (Control& c : form.controls)
    if (CanFocus(form, c) && c.tab > after && (!best || c.tab < best->tab)) best = &c;
  return best;
}

int ListKeyTarget(const Control& list, int key) {
  const int n = list.ListCount();
  if (n == 0) return -1;
  // Without a choice the cursor stands above the first row.
  const int from = list.listIndex >= 0 && list.listIndex < n ? list.listIndex : -1;
  const int page = std::max(1, list.height - 3);  // the rows inside the border, less one
  switch (key) {
    case kKeyUp: return std::max(0, from - 1);
    case kKeyDown: return std::min(n - 1, from + 1);
    case kKeyHome: return 0;
    case kKeyEnd: return n - 1;
    case kKeyPageUp: return std::max(0, from - page);
    case kKeyPageDown: return std::clamp(from + page, 0, n - 1);
    case ' ':
    case kKeyEnter: return std::max(0, from);
    default: return -1;
  }
}

// The control's own state is reported before that of its frames, and disabled before invisible.
std::string WhyRefused(const Form& form, const Control& control) {
  if (!control.enabled) return control.Key() + " is disabled";
  if (!control.visible) return control.Key() + " is invisible";
  std::string why;
  AnyContainer(form, control, [&](const Control& p) {
    if (!p.enabled) why = control.Key() + " is inside disabled frame " + p.Key();
    else if (!p.visible) why = control.Key() + " is inside invisible frame " + p.Key();
    // Returning true stops the walk at the first cause, so the innermost offending frame is the
    // one named.
    return !why.empty();
  });
  return why;
}

namespace {

// The key codes (kKeyUp ... kKeyDelete) share their numbers with code
// points of plane 1: those are keys here, never characters.
bool IsKeyCode(int key) { return key >= kKeyUp && key <= kKeyDelete; }
bool IsCharacter(int key) { return key > 32 && key < 0x110000 && key != 127 && !IsKeyCode(key); }
bool IsArrow(int key) { return key == kKeyUp || key == kKeyDown || key == kKeyLeft || key == kKeyRight; }

// Keys that belong to the control and never reach its KeyPress handler:
// the control keys, and the scroll keys of a multi-line box.
bool OwnKey(const Control& c, int key) {
  return IsControlKey(key) ||
         (c.kind == Kind::TextBox && c.multiLine && (key == kKeyUp || key == kKeyDown));
}

// Choose without ending a list's search (Choose ends it: the user picked).
bool ChooseItem(Form& form, Control& control, int index) {
  if ((control.kind != Kind::ListBox && control.kind != Kind::DropDown) ||
      !IsUsable(form, control) || index < 0 || index >= control.ListCount())
    return false;
  const std::string key = control.Key();
  if (control.tab >= 0 && !user::Focus(form, control)) return false;
  Control* c = form.Find(key);
  if (!c || index >= c->ListCount() || c->listIndex == index) return true;
  c->listIndex = index;
  FireEvent(form, *c, Event::Click);
  return true;
}

}  // namespace

namespace user {

bool Focus(Form& form, Control& control) {
  if (!CanFocus(form, control)) return false;
  if (IsFocused(form, control)) return true;
  Control* old = form.Find(form.focused);
  const std::string key = control.Key();
  form.focused = key;
  form.focus = key;
  if (control.kind == Kind::TextBox && !control.multiLine) {
    control.selStart = 0;
    control.selLength = txt::CharCount(control.text);
  }
  // A list's search ends when the focus comes or goes.
  control.search.clear();
  if (old) old->search.clear();
  // The handler may change the table; find the controls again by key.
  if (old) FireEvent(form, *old, Event::LostFocus);
  if (Control* now = form.Find(key)) FireEvent(form, *now, Event::GotFocus);
  return true;
}

bool Tab(Form& form, bool back) {
  std::vector<Control*> stops;
  for (Control& c : form.controls)
    if (CanFocus(form, c)) stops.push_back(&c);
  if (stops.empty()) return false;
  // Stable, so that stops with equal tab numbers keep their table order.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const Control* a, const Control* b) { return a->tab < b->tab; });
  const int n = static_cast<int>(stops.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (IsFocused(form, *stops[i])) at = i;
  // Going back adds n - 1 rather than subtracting 1, which keeps the remainder from being
  // negative: with three stops, back from 0 gives 2 and forward from 2 gives 0. If the focus is on
  // no stop, Tab starts at the first and Shift+Tab at the last.
  int next = at < 0 ? (back ? n - 1 : 0) : (at + (back ? n - 1 : 1)) % n;
  return Focus(form, *stops[next]);
}

bool Click(Form& form, Control& control) {
  if (!IsUsable(form, control) || !TakesFocus(control.kind)) return false;
  const std::string key = control.Key();
  // A control with tab -1 can still be clicked; it just does not get the focus.
  if (control.tab >= 0 && !Focus(form, control)) return false;
  // The focus events may have changed the form: act only on what is left.
  Control* c = form.Find(key);
  // Still true, because the focus has already moved and its events have been fired, even though no
  // Click follows.
  if (!c || !IsUsable(form, *c)) return true;
  switch (c->kind) {
    case Kind::Button:
      FireEvent(form, *c, Event::Click);
      break;
    case Kind::CheckBox:
      c->value = c->value ? 0 : 1;
      FireEvent(form, *c, Event::Click);
      break;
    case Kind::OptionButton:
      if (c->value) break;  // choosing the chosen one changes nothing
      // The whole group is settled before Click is fired, so the handler finds exactly one chosen
      // button, and the loop never runs over a vector that a handler has changed.
      for (Control& o : form.controls)
        if (&o != c && o.kind == Kind::OptionButton && o.container == c->container) o.value = 0;
      c->value = 1;
      FireEvent(form, *c, Event::Click);
      break;
    default:
      break;
  }
  return true;
}

// Neither focuses nor selects; Key calls Choose first so that the row is already chosen.
bool DblClick(Form& form, Control& control) {
  if (control.kind != Kind::ListBox || !IsUsable(form, control)) return false;
  FireEvent(form, control, Event::DblClick);
  return true;
}

bool Choose(Form& form, Control& control, int index) {
  const std::string key = control.Key();
  if (!ChooseItem(form, control, index)) return false;
  if (Control* c = form.Find(key)) c->search.clear();  // the user picked
  return true;
}

int KeyPress(Form& form, Control& control, int key) {
  if (!IsUsable(form, control)) return 0;
  // The handler writes to the local key through a reference, so it can replace a key with another
  // as well as swallow it.
  form.Fire(&control, Event::KeyPress, key);
  return key;
}

}  // namespace user

namespace {

// The next item after the chosen one that starts with the letter.
void ChooseByLetter(Form& form, Control& c, int key) {
  const char32_t want = txt::LowerKey(static_cast<char32_t>(key));
  const int n = c.ListCount();
  for (int k = 1; k <= n; ++k) {
    // Starts behind the current item and wraps round, trying the current one last: with four items
    // and listIndex 2 the order is 3, 0, 1, 2. Without a selection it is 0, 1, 2, 3.
    int i = ((c.listIndex < 0 ? -1 : c.listIndex) + k) % n;
    std::u32string item = txt::Decode(c.items[static_cast<size_t>(i)]);
    if (!item.empty() && txt::LowerKey(item[0]) == want) {
      // Choose may run handlers that change the list, so nothing of c is touched after it.
      user::Choose(form, c, i);
      return;
    }
  }
}

// The first item of a list that starts with text, either case; -1 for none.
int SearchList(const Control& list, const std::u32string& text) {
  for (int i = 0; i < list.ListCount(); ++i) {
    const std::u32string item = txt::Decode(list.items[static_cast<size_t>(i)]);
    if (item.size() < text.size()) continue;
    bool starts = true;
    for (size_t k = 0; k < text.size() && starts; ++k)
      starts = txt::LowerKey(item[k]) == txt::LowerKey(text[k]);
    if (starts) return i;
  }
  return -1;
}

// A key left by the handler, on a single-line text box.
void EditKey(Form& form, Control& c, int key) {
  std::u32string text = txt::Decode(c.text);
  const int n = static_cast<int>(text.size());
  int start = std::clamp(c.selStart, 0, n);
  int length = std::clamp(c.selLength, 0, n - start);
  if (key == kKeyLeft || key == kKeyRight) {
    // The caret stands at the end of the selection (where the focus put
    // it); the arrow moves it from there and ends the selection.
    c.selStart = std::clamp(start + length + (key == kKeyLeft ? -1 : 1), 0, n);
    c.selLength = 0;
    return;
  }
  if (key == kKeyHome || key == kKeyEnd) {
    c.selStart = key == kKeyHome ? 0 : n;
    c.selLength = 0;
    return;
  }
  if (c.readOnly) return;
  if (key == kKeyBackspace || key == kKeyDelete) {
    // The selection, else the character before (Backspace) or at the caret.
    const int at = length > 0 ? start : key == kKeyBackspace ? start - 1 : start;
    if (length == 0) length = 1;
    if (at < 0 || at + length > n) return;
    text.erase(static_cast<size_t>(at), static_cast<size_t>(length));
    start = at;
  } else if (key == ' ' || IsCharacter(key)) {
    text.erase(static_cast<size_t>(start), static_cast<size_t>(length));
    if (c.maxLength > 0 && static_cast<int>(text.size()) >= c.maxLength) {
      if (length == 0) return;  // full: the key is discarded
    } else {
      text.insert(static_cast<size_t>(start), 1, static_cast<char32_t>(key));
      ++start;
    }
  } else {
    return;
  }
  user::Edited(form, c, txt::Encode(text), start);
}

// A key left by the handler, on a list box: the highlighted row is the
// chosen row.
void ListKey(Form& form, Control& c, int key) {
  const std::string name = c.Key();
  if (!c.letterSearch && IsCharacter(key)) {
    user::HotKey(form, static_cast<char32_t>(key));
    return;
  }
  std::u32string search = txt::Decode(c.search);
  if (IsCharacter(key) || (key == ' ' && !search.empty())) {
    search.push_back(static_cast<char32_t>(key));
    const int at = SearchList(c, search);
    if (at < 0) {
      // A first letter that starts no item is a hot key; a later one is
      // dropped, and the search stays as it was.
      if (search.size() == 1) user::HotKey(form, static_cast<char32_t>(key));
      return;
    }
    c.search = txt::Encode(search);
    ChooseItem(form, c, at);
    return;
  }
  if (key == kKeyBackspace && !search.empty()) {
    search.pop_back();
    c.search = txt::Encode(search);
    if (!search.empty()) ChooseItem(form, c, SearchList(c, search));
    return;
  }
  c.search.clear();  // every other key ends the search
  const int to = ListKeyTarget(c, key);
  if (to >= 0) ChooseItem(form, c, to);
  Control* now = form.Find(name);
  if (now && key == kKeyEnter) user::DblClick(form, *now);
}

// A key left by the handler, on a drop-down list.
void DropDownKey(Form& form, Control& c, int key) {
  if (c.ListCount() == 0) {
    if (IsCharacter(key)) user::HotKey(form, static_cast<char32_t>(key));
    return;
  }
  // Nothing shown yet: Down chooses the first item. PgUp and PgDn move by
  // five.
  const int last = c.ListCount() - 1, at = c.listIndex;
  int to = -1;
  switch (key) {
    case kKeyUp: to = std::max(0, at - 1); break;
    case kKeyDown: to = at < 0 ? 0 : std::min(last, at + 1); break;
    case kKeyHome: to = 0; break;
    case kKeyEnd: to = last; break;
    case kKeyPageUp: to = std::max(0, at - 5); break;
    case kKeyPageDown: to = std::clamp(at + 5, 0, last); break;
    default: break;
  }
  if (to >= 0) user::Choose(form, c, to);
  else if (IsCharacter(key)) ChooseByLetter(form, c, key);
}

// Escape: the form's cancel button, if it can take a click; its Click
// alone, the focus stays where it is.
bool CancelByEscape(Form& form) {
  for (Control& c : form.controls)
    if (c.kind == Kind::Button && c.cancel && IsUsable(form, c)) {
      FireEvent(form, c, Event::Click);
      return true;
    }
  return false;
}

// Whether a control of this kind takes the arrow key itself; one it does
// not take moves the focus.
bool TakesArrow(const Control& c, int key) {
  switch (c.kind) {
    case Kind::ListBox: return true;
    case Kind::DropDown: return key == kKeyUp || key == kKeyDown;
    case Kind::TextBox: return c.multiLine ? key == kKeyUp || key == kKeyDown
                                           : key == kKeyLeft || key == kKeyRight;
    default: return false;
  }
}

}  // namespace

namespace user {

bool Key(Form& form, int key) {
  Control* c = form.Find(form.focused);
  if (!c || !IsUsable(form, *c)) {
    if (key == kKeyEscape) return CancelByEscape(form);
    return IsCharacter(key) && HotKey(form, static_cast<char32_t>(key));
  }
  if (key == kKeyTab || key == kKeyBackTab) return Tab(form, key == kKeyBackTab);
  const std::string name = c->Key();
  if (!OwnKey(*c, key)) key = KeyPress(form, *c, key);
  c = form.Find(name);
  if (key == 0 || !c || !IsUsable(form, *c)) return true;
  if (IsArrow(key) && !TakesArrow(*c, key)) {
    Tab(form, key == kKeyLeft || key == kKeyUp);
    return true;
  }
  switch (c->kind) {
    case Kind::Button:
      if (key == kKeyEnter || key == ' ') Click(form, *c);
      else if (IsCharacter(key)) HotKey(form, static_cast<char32_t>(key));
      break;
    case Kind::CheckBox:
    case Kind::OptionButton:
      if (key == ' ') Click(form, *c);
      else if (IsCharacter(key)) HotKey(form, static_cast<char32_t>(key));
      break;
    case Kind::ListBox:
      ListKey(form, *c, key);
      break;
    case Kind::DropDown:
      DropDownKey(form, *c, key);
      break;
    case Kind::TextBox:
      if (!c->multiLine) EditKey(form, *c, key);
      else if (IsCharacter(key)) HotKey(form, static_cast<char32_t>(key));
      break;
    default:
      break;
  }
  // The control has had Escape (a list's search ends): now the form's.
  if (key == kKeyEscape) CancelByEscape(form);
  return true;
}

bool HotKey(Form& form, char32_t letter) {
  const char32_t want = txt::LowerKey(letter);
  for (Control& c : form.controls) {
    if (c.kind != Kind::Frame && c.kind != Kind::Label && c.kind != Kind::Button &&
        c.kind != Kind::CheckBox && c.kind != Kind::OptionButton)
      continue;
    // Skipping unusable controls lets the same letter serve in several frames of which only one is
    // shown.
    if (!IsUsable(form, c)) continue;
    const txt::Caption cap = txt::ParseCaption(c.text);
    if (cap.hotPos < 0 || cap.hotKey != want) continue;
    if (c.kind == Kind::Frame || c.kind == Kind::Label) {
      Control* target = c.kind == Kind::Frame ? FirstTabStop(form, c.Key())
                                              : NextTabStopAfter(form, c.tab);
      // The first match decides: if its target is missing, the search does not go on to later
      // controls with the same letter.
      return target && Focus(form, *target);
    }
    return Click(form, c);
  }
  return false;
}

bool Type(Form& form, Control& control, const std::string& utf8) {
  if (control.kind != Kind::TextBox || !Focus(form, control)) return false;
  const std::string key = control.Key();
  for (char32_t ch : txt::Decode(utf8)) {
    // The text left over is dropped and not typed into the newly focused control; the result is
    // still true.
    if (form.focused != key) break;  // a handler moved the focus away
    Key(form, static_cast<int>(ch));
  }
  return true;
}

bool Edited(Form& form, Control& control, const std::string& utf8, int caret) {
  if (control.kind != Kind::TextBox || !IsUsable(form, control)) return false;
  // The caret is stored and the selection dropped even when the text is the same and no Change
  // follows.
  control.selStart = caret;
  control.selLength = 0;
  if (control.text == utf8) return true;
  control.text = utf8;
  FireEvent(form, control, Event::Change);
  return true;
}

}  // namespace user

void SettleFocus(Form& form) {
  // The limit also ends the case of handlers that keep sending the focus back and forth; the focus
  // then stays where the fourth move left it.
  for (int round = 0; round < 4; ++round) {  // a GotFocus handler may ask again
    Control* current = form.Find(form.focused);
    if (!form.focus.empty() && form.focus != form.focused) {
      Control* want = form.Find(form.focus);
      if (want && CanFocus(form, *want)) {
        // Sets focus and focused to the same key, so the next round finds no open request unless a
        // handler made a new one.
        user::Focus(form, *want);
        continue;
      }
      // Drops the request by pointing it back at the present holder. Without a holder, the move to
      // the first tab stop below overwrites it.
      if (current) form.focus = form.focused;
    }
    if (!current || !CanFocus(form, *current)) {
      Control* first = FirstTabStop(form);
      if (first && first != current) {
        user::Focus(form, *first);
        continue;
      }
    }
    break;
  }
}

}  // namespace varno::ui
