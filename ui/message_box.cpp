/*
 * Computes the whole layout of a message box from its text and style and returns it as a Form.
 * Choices fixes the buttons, and the layout, the Escape answer, the default focus and the click
 * handler all rely on its order. Sizes are settled first, from the wrapped text, the buttons and
 * the title, because the positions derive from them.
 */
#include "ui/message_box.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/text.h"

namespace varno::ui {

namespace {

struct Choice {
  std::string caption;
  int result;
};

// Order matters: without a Cancel entry the last one becomes the Escape answer, and entry 1 is the
// second default button.
std::vector<Choice> Choices(int style) {
  switch (style & 7) {
    case kOkCancel: return {{"OK", kResultOk}, {"Abbrechen", kResultCancel}};
    case kYesNoCancel:
      return {{"&Ja", kResultYes}, {"&Nein", kResultNo}, {"Abbrechen", kResultCancel}};
    case kYesNo: return {{"&Ja", kResultYes}, {"&Nein", kResultNo}};
    default: return {{"OK", kResultOk}};
  }
}

}  // namespace

int MessageEscapeResult(int style) {
  const std::vector<Choice> choices = Choices(style);
  for (const Choice& c : choices)
    if (c.result == kResultCancel) return kResultCancel;
  return choices.back().result;
}

Form MakeMessageBox(const std::string& text, int style, const std::string& title,
                    int screenRows) {
  const std::vector<Choice> choices = Choices(style);
  const int escape = MessageEscapeResult(style);
  // With a single button the flag is ignored, since index 1 would not exist.
  const int def = (style & kDefaultButton2) && choices.size() > 1 ? 1 : 0;
  const bool stop = (style & 0x70) == kCritical;
  const bool info = (style & 0x70) == kInformation;

  const int iconW = stop || info ? 5 : 0;
  auto lines = txt::WrapText(txt::Decode(text), kMessageWrap - iconW);
  // Six rows are the frame, the blank rows and the buttons.
  const int maxLines = std::max(1, std::min(kMessageMaxLines, std::min(25, screenRows) - 6));
  // At 25 rows the limit is min(19, 25 - 6) = 19 lines, at 24 rows 18; the cut comes before the
  // width is measured, so dropped lines do not widen the box.
  if (static_cast<int>(lines.size()) > maxLines) lines.resize(static_cast<std::size_t>(maxLines));
  int textW = 1;
  for (const auto& l : lines) textW = std::max(textW, static_cast<int>(l.size()));
  std::vector<int> btnW;
  int rowW = 0;
  for (const Choice& c : choices) {
    // "Abbrechen" takes 9 + 4 = 13 columns, while "OK" gets the minimum of 10.
    int w = std::max(10, static_cast<int>(txt::ParseCaption(c.caption).text.size()) + 4);
    btnW.push_back(w);
    rowW += w;
  }
  rowW += 2 * (static_cast<int>(choices.size()) - 1);
  const std::string caption = title.empty() ? kProgramTitle : title;
  const int titleW = txt::CharCount(caption) + 4;
  // The cap of 78 plus two frame columns fills the 80-column screen.
  const int innerW = std::min(78, std::max({textW + iconW + 2, rowW + 2, titleW, 24}));
  const int textRows = std::max(static_cast<int>(lines.size()), iconW ? 3 : 0);
  // Blank, text, blank, buttons, blank: one text line without a mark gives 5, which puts the
  // buttons on row innerH - 2 = 3.
  const int innerH = 1 + textRows + 1 + 1 + 1;

  Form box;
  box.name = "MsgBox";
  box.caption = caption;
  box.width = innerW + 2;
  box.height = innerH + 2;
  box.left = (80 - box.width) / 2;
  box.top = (25 - box.height) / 2;
  box.centred = true;

  // The label reads "&" as a hot-key marker: double each one.
  std::u32string joined;
  // textW was measured before this doubling, so the extra markers do not widen the label.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined.push_back(U'\n');
    for (char32_t c : lines[i]) {
      joined.push_back(c);
      if (c == U'&') joined.push_back(U'&');
    }
  }
  const int textLeft = iconW ? 1 + iconW : 1 + (innerW - 2 - textW) / 2;
  if (iconW) {
    // A red field for stop, a blue one for information.
    Control icon = MakeControl("Symbol", -1, Kind::Label, "", 1, 1, 3, 3, -1,
                               stop ? "   \n X \n   " : "   \n i \n   ");
    icon.foreColor = 15;
    icon.backColor = stop ? 4 : 1;
    box.controls.push_back(icon);
  }
  box.controls.push_back(MakeControl("Text", -1, Kind::Label, "", 1, textLeft,
                                     static_cast<int>(lines.size()), textW, -1,
                                     txt::Encode(joined)));
  int x = (innerW - rowW) / 2;
  for (size_t i = 0; i < choices.size(); ++i) {
    const int index = static_cast<int>(i);
    box.controls.push_back(
        MakeControl("Btn", index, Kind::Button, "", innerH - 2, x, 1, btnW[i], index, choices[i].caption));
    box.controls.back().cancel = choices[i].result == escape;
    x += btnW[i] + 2;
  }
  box.focus = "Btn(" + std::to_string(def) + ")";
  // Preset so that closing the box without a Click still leaves the Escape answer.
  box.result = escape;
  std::vector<int> results;
  for (const Choice& c : choices) results.push_back(c.result);
  const int count = static_cast<int>(choices.size());
  // The captures are copies because the handler outlives this function's locals.
  box.handler = [results, count](Form& f, Control* c, Event ev, int& key) {
    if (!c || c->name != "Btn") return;
    if (ev == Event::Click) {
      f.result = results[static_cast<size_t>(c->index)];
      f.Unload();
    } else if (ev == Event::KeyPress && (key == kKeyLeft || key == kKeyRight)) {
      // Adding count - 1 steps left without going negative: from button 0 of 3, (0 + 2) % 3 = 2
      // wraps to the last.
      f.SetFocus("Btn", (c->index + (key == kKeyRight ? 1 : count - 1)) % count);
      key = 0;
    }
  };
  return box;
}

}  // namespace varno::ui
