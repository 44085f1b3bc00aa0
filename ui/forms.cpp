#include "ui/forms.h"

#include <algorithm>
#include <stdexcept>

namespace varno::ui {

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

std::string Control::Key() const {
  return index < 0 ? name : name + "(" + std::to_string(index) + ")";
}

void Control::AddItem(const std::string& item) {
  if (!sorted) {
    items.push_back(item);
    return;
  }
  items.insert(std::upper_bound(items.begin(), items.end(), item), item);
}

void Control::RemoveItem(int i) {
  if (i < 0 || i >= ListCount()) return;
  items.erase(items.begin() + i);
  if (listIndex >= ListCount()) listIndex = ListCount() - 1;
}

void Control::Clear() {
  items.clear();
  listIndex = -1;
  topIndex = 0;
}

Control* Form::Find(const std::string& key) {
  for (Control& c : controls)
    if (c.Key() == key) return &c;
  return nullptr;
}

Control& Form::operator()(const std::string& controlName, int index) {
  for (Control& c : controls)
    if (c.name == controlName && c.index == index) return c;
  throw std::out_of_range("no control " + controlName + "(" + std::to_string(index) + ") in " +
                          name);
}

const Control& Form::operator()(const std::string& controlName, int index) const {
  return const_cast<Form&>(*this)(controlName, index);
}

void Form::SetFocus(const std::string& controlName, int index) {
  focus = (*this)(controlName, index).Key();
}

void Form::Fire(Control* control, Event event, int& key) {
  if (handler) handler(*this, control, event, key);
}

}  // namespace varno::ui
