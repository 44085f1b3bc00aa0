#include "dialogs/text_entry.h"

#include "install/cp437.h"
#include "install/markup.h"
#include "ui/forms.h"

namespace varno {

namespace {

bool IsCharacterKey(int key) {
  if (key < 32 || key == 127 || key >= 0x110000) return false;
  // The cursor keys share their codes with the first code points of plane 1.
  return key < ui::kKeyUp || key > ui::kKeyBackTab;
}

std::string Utf8Of(char32_t c) {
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

void ShowHint(ui::Ui& ui, const std::string& shown, bool secret, const std::string& title) {
  const std::string what = secret || shown.empty() ? "Dieses Zeichen" : "Das Zeichen '" + shown + "'";
  ui.ShowMessage(what + " gibt es in Codepage 437 nicht," + LineBreak +
                     "dem Zeichensatz des Boot-Menüs." + LineBreak +
                     "Bitte verwenden Sie ein anderes Zeichen.",
                 ui::kOkOnly + ui::kInformation, title);
}

}  // namespace

bool RefuseUnstorableKey(ui::Ui& ui, int& key, bool secret, const std::string& title) {
  if (!IsCharacterKey(key)) return false;
  if (UnicodeToCp437(static_cast<char32_t>(key))) return false;
  const std::string shown = Utf8Of(static_cast<char32_t>(key));
  key = 0;
  ShowHint(ui, shown, secret, title);
  return true;
}

bool DropUnstorable(ui::Ui& ui, ui::Control& box, bool secret, const std::string& title) {
  if (Utf8ToCp437Exact(box.text)) return false;
  // Keep what converts, character by character.
  std::string kept, first;
  const std::string& t = box.text;
  for (std::size_t i = 0; i < t.size();) {
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(t[i]);
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    const std::string ch = t.substr(i, n);
    i += n;
    if (Utf8ToCp437Exact(ch)) kept += ch;
    else if (first.empty()) first = ch;
  }
  box.text = kept;
  box.selStart = CharCount(kept);
  box.selLength = 0;
  ShowHint(ui, first, secret, title);
  return true;
}

std::string BoxText437(const ui::Control& box) { return Utf8ToCp437(box.text); }

int CharCount(const std::string& utf8) {
  int n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void SelectAllText(ui::Control& box) {
  box.selStart = 0;
  box.selLength = CharCount(box.text);
}

}  // namespace varno
