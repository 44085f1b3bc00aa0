// The notice window `Hinweis`: a small modeless window with a two-line
// label that long-running operations keep on screen while they work.
//
// One pattern: OpenNotice before the work, SetNoticeText while working
// (each change is drawn at once, although the caller does not return to the
// event loop), CloseNotice when the work ends. There is one notice window;
// it exists only between OpenNotice and CloseNotice.
#pragma once

#include <optional>
#include <string>

#include "ui/forms.h"

namespace varno {

inline constexpr int kNoticeWidth = 35;
inline constexpr int kNoticeHeight = 6;

// The stored definition: caption "Hinweis", label `HwLbl` 2 x 31 at row 1,
// column 1, initial text "...".
ui::Form MakeNoticeForm();

// The label of Hinweis.
namespace notice_form {
inline constexpr ui::ControlId kText{"HwLbl"};
}  // namespace notice_form

// Loads the window from its definition, centres it, sets the caption and,
// when given, the label text, and shows it without blocking. A notice that
// is still open is closed first.
void OpenNotice(ui::Ui& ui, const std::string& title,
                const std::optional<std::string>& text = std::nullopt);
// Replaces the label text and redraws the window now. Nothing happens when
// no notice window is open.
void SetNoticeText(ui::Ui& ui, const std::string& text);
// Removes the window; nothing happens when it is not open.
void CloseNotice(ui::Ui& ui);

bool NoticeIsOpen(const ui::Ui& ui);

}  // namespace varno
