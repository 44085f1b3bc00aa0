// The size dialog of a new partition (`Sizer`): how many MB the partition
// gets and which type is entered for it. A form record plus its handler;
// the caller shows it modally and reads the model's exchange fields.
#pragma once

#include <functional>
#include <string>

#include "ui/forms.h"

namespace varno {

struct PartitionModel;
struct Services;

// Form::result of a Sizer closed by "&OK" with a size that was accepted;
// anything else (Abbruch, Escape, the toolkit closing the window) is a
// cancel.
inline constexpr int kSizerAccepted = 1;

// Its controls.
inline constexpr ui::ControlId kSizerSizeBox{"Eingabe"};
inline constexpr ui::ControlId kSizerTypeList{"PartSysList"};  // each item's value: its type id
inline constexpr ui::ControlId kSizerOk{"Btn", 0};
inline constexpr ui::ControlId kSizerCancel{"Btn", 1};

// Whether a size in MB, already within (0, maximum], makes a partition of
// at least one whole cylinder in the chosen free area.
using SizeFits = std::function<bool(double sizeMB)>;

// The dialog as laid out, its handler bound to the model (NewSizeMB on
// entry is the proposed maximum; on leaving it is -1 or the accepted size,
// and NewType the chosen id).
ui::Form MakeSizer(Services& services, PartitionModel& model, SizeFits fits);

// The dialog follows the country setting's decimal separator (Machine::
// DecimalSeparator, as the sizes of the list do): under "," a point is a
// thousands separator and a comma the decimal one; under "." the other way
// round. Any other value is taken as ",".

// A number as the dialog proposes it: no thousands separators, as many
// decimals as needed, decimalSeparator before them (so the proposal reads
// back as the same number).
std::string SizerNumberText(double value, char decimalSeparator);

// The dialog's reading of the size box: every thousands separator
// removed, the decimal separator made the decimal point, then the leading
// number (blanks before it skipped; reading stops at the first character
// that cannot continue it; nothing readable gives 0).
double SizerInputValue(const std::string& text, char decimalSeparator);

}  // namespace varno
