#include "dialogs/text_entry.h"

#include "base/cp437.h"
#include "base/markup.h"
#include "ui/forms.h"
#include "base/text.h"

namespace varno {

namespace {

// Control codes such as 8 (backspace) must not count as characters, or they would be refused with
// a hint; 228 (ä) does count.
bool IsCharacterKey(int key) {
  if (key < 32 || key == 127 || key >= 0x110000) return false;
  // The cursor keys share their codes with the first code points of plane 1.
  return key < ui::kKeyUp || key > ui::kKeyBackTab;
}

void ShowHint(ui::Ui& ui, const std::string& shown, bool secret, const std::string& title) {
  const std::string what = secret || shown.empty() ? "Dieses Zeichen" : "Das Zeichen '" + shown + "'";
  // A note after the keys typed meanwhile: a paste goes on behind the
  // refused character.
  ui.ShowNote(what + " gibt es in Codepage 437 nicht," + LineBreak +
                     "dem Zeichensatz des Boot-Menüs." + LineBreak +
                     "Bitte verwenden Sie ein anderes Zeichen.",
                 ui::kOkOnly + ui::kInformation, title);
}

}  // namespace

bool RefuseUnstorableKey(ui::Ui& ui, int& key, bool secret, const std::string& title) {
  if (!IsCharacterKey(key)) return false;
  if (UnicodeToCp437(static_cast<char32_t>(key))) return false;
  std::string shown;
  ui::txt::AppendUtf8(shown, static_cast<char32_t>(key));
  // The character is copied to shown first, because clearing key loses it.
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
    // NextChar moves i on, so the loop has no step of its own. Bytes that decode to nothing are
    // dropped and are not named in the hint.
    const std::optional<char32_t> c = ui::txt::NextChar(t, i);
    if (c && UnicodeToCp437(*c)) {
      ui::txt::AppendUtf8(kept, *c);
    } else if (c && first.empty()) {
      ui::txt::AppendUtf8(first, *c);
    }
  }
  // Assigned only after the loop, since t refers to this same string.
  box.text = kept;
  box.selStart = ui::txt::CharCount(kept);
  box.selLength = 0;
  ShowHint(ui, first, secret, title);
  return true;
}

std::string BoxText437(const ui::Control& box) { return Utf8ToCp437(box.text); }

void SelectAllText(ui::Control& box) {
  box.selStart = 0;
  box.selLength = ui::txt::CharCount(box.text);
}

}  // namespace varno
