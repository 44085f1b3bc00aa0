/*
 * Builds the modal form that asks for a new partition's size and type, and converts sizes between
 * numbers and text. Loading turns the model's NewSizeMB into the limit SizerMaxMB and proposes it;
 * accepting checks the typed text against that limit and then overwrites NewSizeMB with the
 * answer. The number writer and reader share one separator rule and both work under the C locale,
 * so neither depends on the user's environment.
 */
#include "app/sizer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <locale.h>

#include "dialogs/services.h"
#include "platform/machine.h"
#include "disk/partition_model.h"
#include "disk/type_catalogue.h"
#include "dialogs/text_entry.h"
#include "dialogs/text_utils.h"
#include "base/markup.h"
#include "platform/tones.h"

namespace varno {

namespace {

using ui::Control;
using ui::Event;
using ui::Form;
using ui::Kind;
using ui::MakeControl;

constexpr int kDefaultTypeId = 0x06;  // "FAT16 >32M"

// printf and strtod the C way whatever the process's locale says (the
// toolkit sets it from the environment again when it starts).
class CNumbers {
 public:
  // uselocale switches the calling thread only and returns the previous locale, which the
  // destructor puts back, so the object must stay in scope for as long as numbers are converted.
  CNumbers() : old_(::uselocale(Locale())) {}
  ~CNumbers() { ::uselocale(old_); }
  CNumbers(const CNumbers&) = delete;
  CNumbers& operator=(const CNumbers&) = delete;

 private:
  static locale_t Locale() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
  }
  locale_t old_;
};

char Decimal(char decimalSeparator) { return decimalSeparator == '.' ? '.' : ','; }
char Thousands(char decimalSeparator) { return Decimal(decimalSeparator) == '.' ? ',' : '.'; }

void ShowMaximum(Services& services, PartitionModel& model, Form& f) {
  Control& box = f(kSizerSizeBox);
  box.text = SizerNumberText(model.SizerMaxMB, services.machine.DecimalSeparator());
  SelectAllText(box);
  f.SetFocus(kSizerSizeBox);
}

// "FAT16 >32M" is chosen unless the user picks another row.
void FillTypeList(Form& f) {
  Control& list = f(kSizerTypeList);
  list.Clear();
  int remembered = -1;
  const std::vector<std::string> rows = TypeListRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Row i takes its id from catalogue entry i, so TypeListRows() must keep the catalogue's order
    // and have no more rows than it.
    const int id = TypeCatalogue()[i].id;
    if (id == kDefaultTypeId && remembered < 0) remembered = static_cast<int>(i);
    list.AddItem(rows[i], id);
  }
  list.listIndex = remembered >= 0 ? remembered : 0;
}

void Accept(Services& services, PartitionModel& m, Form& f, const SizeFits& fits) {
  const double size = SizerInputValue(f(kSizerSizeBox).text, services.machine.DecimalSeparator());
  // Unreadable text arrives here as 0 and a negative number stays negative, so both are refused.
  // The range is tested before fits, which expects a size already within it; an empty fits skips
  // that test.
  if (!(size > 0) || size > m.SizerMaxMB || (fits && !fits(size))) {
    WarningBeep(services.machine);
    services.ui.ShowMessage("Kein gültiger Wert!", ui::kOkOnly, ui::kProgramTitle);
    ShowMaximum(services, m, f);
    return;
  }
  const Control& list = f(kSizerTypeList);
  // Without a valid selection the first row is taken, so ItemData is not asked for a negative row
  // or one past the end.
  const int row = list.listIndex >= 0 && list.listIndex < list.ListCount() ? list.listIndex : 0;
  m.NewSizeMB = size;
  m.NewType = static_cast<int>(list.ItemData(row));
  f.result = kSizerAccepted;
  f.Unload();
}

void Cancel(PartitionModel& model, Form& f) {
  model.NewSizeMB = -1;
  f.result = 0;
  f.Unload();
}

void SizerEvent(Services& services, PartitionModel& m, const SizeFits& fits, Form& f,
                Control* c, Event event, int& key) {
  if (event == Event::Load) {
    f.caption = ui::kProgramTitle;
    CenterForm(f);
    f.result = 0;
    // The limit has to be saved before ShowMaximum reads it, and before Accept or Cancel
    // overwrites NewSizeMB.
    m.SizerMaxMB = m.NewSizeMB;
    FillTypeList(f);
    ShowMaximum(services, m, f);
    return;
  }
  if (!c) return;
  if (event == Event::Click && kSizerOk.Is(*c)) {
    Accept(services, m, f, fits);
  } else if (event == Event::Click && kSizerCancel.Is(*c)) {
    Cancel(m, f);
  } else if (event == Event::KeyPress && kSizerSizeBox.Is(*c) && key == ui::kKeyEnter) {
    key = 0;
    Accept(services, m, f, fits);
  } else if (event == Event::DblClick && kSizerTypeList.Is(*c)) {
    Accept(services, m, f, fits);  // Enter or a double click on a type: "&OK"
  } else if (event == Event::GotFocus && kSizerSizeBox.Is(*c)) {
    SelectAllText(*c);
  }
}

}  // namespace

std::string SizerNumberText(double value, char decimalSeparator) {
  // The shortest text that reads back as the same number: a proposal
  // rounded up would be larger than the maximum it stands for.
  const CNumbers c;
  char text[64];
  // Seventeen significant digits identify any finite double, so the loop ends with a match:
  // 1023.75 fails as 1024 and 1023.8 and stops at six digits.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string out = text;
  // %g may choose an exponent; the dialog's reader takes plain digits.
  if (out.find_first_of("eE") != std::string::npos) {
    // 2000 matches at one digit as 2e+03, is written again as 2000.00000000000, loses its zeros
    // and then the bare point. Zeros are cut only after a point is found, since those of a whole
    // number count.
    std::snprintf(text, sizeof text, "%.11f", value);
    out = text;
    if (out.find('.') != std::string::npos) {
      out.erase(out.find_last_not_of('0') + 1);
      if (out.back() == '.') out.pop_back();
    }
  }
  for (char& ch : out)
    if (ch == '.') ch = Decimal(decimalSeparator);
  return out;
}

double SizerInputValue(const std::string& text, char decimalSeparator) {
  const CNumbers c;
  std::string t = text;
  // Thousands separators must go first: with a decimal comma, "1.234,5" becomes "1234,5" and then
  // "1234.5". In the other order the new point would be removed too.
  ReplaceAll(t, std::string(1, Thousands(decimalSeparator)), "", false);
  if (Decimal(decimalSeparator) != '.') ReplaceAll(t, std::string(1, Decimal(decimalSeparator)), ".", false);
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  const std::size_t begin = i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false, point = false;
  while (i < t.size()) {
    if (std::isdigit(static_cast<unsigned char>(t[i]))) {
      digits = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++i;
  }
  if (!digits) return 0;
  // An exponent counts only when a digit follows it.
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    // "2e3" reads as 2000, while "5e" or "5e+" leaves i before the e and reads as 5.
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) {
      while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
      i = j;
    }
  }
  // strtod gets only the scanned part, so other forms it accepts do not get through: "0x10" reads
  // as 0.
  return std::strtod(t.substr(begin, i - begin).c_str(), nullptr);
}

ui::Form MakeSizer(Services& services, PartitionModel& model, SizeFits fits) {
  Form f;
  f.name = "Sizer";
  f.top = 2;
  f.left = 16;
  f.height = 21;
  f.width = 38;
  f.modal = true;
  auto add = [&](Control c) { f.controls.push_back(std::move(c)); };
  add(MakeControl("Bezeichnung1", 0, Kind::Label, "", 1, 1, 2, 30, 4,
                  "Wieviele MByte soll die neue Partition umfassen?"));
  add(MakeControl(kSizerSizeBox.name, kSizerSizeBox.index, Kind::TextBox, "", 3, 1, 3, 34, 0, ""));
  add(MakeControl("Bezeichnung1", 1, Kind::Label, "", 7, 1, 2, 34, 5,
                  "Welcher Typ soll für diese Partition eingetragen werden?"));
  add(MakeControl(kSizerTypeList.name, kSizerTypeList.index, Kind::ListBox, "", 9, 1, 6, 34, 1, ""));
  add(MakeControl(kSizerCancel.name, kSizerCancel.index, Kind::Button, "", 16, 13, 3, 11, 3, "&Abbruch"));
  add(MakeControl(kSizerOk.name, kSizerOk.index, Kind::Button, "", 16, 25, 3, 10, 2, "&OK"));
  f(kSizerCancel).cancel = true;
  // The handler keeps references to services and model, so both must outlive the form; fits is
  // moved into it.
  f.handler = [&services, &model, fits = std::move(fits)](Form& form, Control* c, Event event,
                                                         int& key) {
    SizerEvent(services, model, fits, form, c, event, key);
  };
  return f;
}

}  // namespace varno
