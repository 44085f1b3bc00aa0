/*
 * Puts the toolkit's own widgets and the binding's hand-drawn boxes into one set of colours. The
 * theme fills the toolkit's colour table from the shared constants of the header plus some literal
 * nibbles, and UseVarnoTheme hands it to the toolkit. DrawBox does not go through the theme: it
 * sets its colours on the widget itself, so a colour changed only in the theme does not reach the
 * boxes.
 */
#include "window/fc_theme.h"

#include <algorithm>

namespace varno::ui::fc {

namespace {

using finalcut::FString;

class VarnoTheme final : public finalcut::FWidgetColors {
 public:
  // The toolkit is given only the type and constructs the object itself, so the default
  // constructor has to leave every colour below filled in.
  VarnoTheme() { VarnoTheme::setColorTheme(); }
  FString getClassName() const override { return "VarnoTheme"; }
  void setColorTheme() override {
    term_fg = Col(kWinFg);
    term_bg = Col(0);
    list_fg = Col(kFieldFg);
    list_bg = Col(kFieldBg);
    // Being chosen and being the current row combine: chosen only is 4 on 15, current without
    // focus 0 on 3, both without focus 4 on 3, and both with focus 14 on 1.
    selected_list_fg = Col(4);
    selected_list_bg = Col(kFieldBg);
    current_element_focus_fg = Col(kFocusFg);
    current_element_focus_bg = Col(kFocusBg);
    current_element_fg = Col(0);
    current_element_bg = Col(3);
    current_inc_search_element_fg = Col(14);
    selected_current_element_focus_fg = Col(14);
    selected_current_element_focus_bg = Col(kFocusBg);
    selected_current_element_fg = Col(4);
    selected_current_element_bg = Col(3);
    label_fg = Col(kWinFg);
    label_bg = Col(kWinBg);
    label_inactive_fg = Col(kOffFg);
    label_inactive_bg = Col(kWinBg);
    label_hotkey_fg = Col(kHotFg);
    label_hotkey_bg = Col(kWinBg);
    label_emphasis_fg = Col(1);
    label_ellipsis_fg = Col(kOffFg);
    inputfield_active_focus_fg = Col(kFocusFg);
    inputfield_active_focus_bg = Col(kFocusBg);
    inputfield_active_fg = Col(kFieldFg);
    inputfield_active_bg = Col(kFieldBg);
    inputfield_inactive_fg = Col(kOffFg);
    inputfield_inactive_bg = Col(kFieldBg);
    dialog_fg = Col(kWinFg);
    dialog_resize_fg = Col(1);
    dialog_emphasis_fg = Col(1);
    dialog_bg = Col(kWinBg);
    error_box_fg = Col(15);
    error_box_emphasis_fg = Col(14);
    error_box_bg = Col(4);
    tooltip_fg = Col(0);
    tooltip_bg = Col(14);
    shadow_fg = Col(0);
    shadow_bg = Col(8);
    toggle_button_active_focus_fg = Col(kFocusFg);
    toggle_button_active_focus_bg = Col(kFocusBg);
    toggle_button_active_fg = Col(kWinFg);
    toggle_button_active_bg = Col(kWinBg);
    toggle_button_inactive_fg = Col(kOffFg);
    toggle_button_inactive_bg = Col(kWinBg);
    button_active_focus_fg = Col(kFocusFg);
    button_active_focus_bg = Col(kFocusBg);
    button_active_fg = Col(kWinFg);
    button_active_bg = Col(3);
    // A disabled button drops from background 3 to the window face as well as greying its text.
    button_inactive_fg = Col(kOffFg);
    button_inactive_bg = Col(kWinBg);
    button_hotkey_fg = Col(kHotFg);
    titlebar_active_fg = Col(kTitleFg);
    titlebar_active_bg = Col(kTitleBg);
    titlebar_inactive_fg = Col(7);
    titlebar_inactive_bg = Col(8);
    titlebar_button_fg = Col(0);
    titlebar_button_bg = Col(7);
    titlebar_button_focus_fg = Col(15);
    titlebar_button_focus_bg = Col(0);
    // Menu and status bar repeat the focus pair 15 on 1 as literals, so changing kFocusFg or
    // kFocusBg does not change them.
    menu_active_focus_fg = Col(15);
    menu_active_focus_bg = Col(1);
    menu_active_fg = Col(0);
    menu_active_bg = Col(7);
    menu_inactive_fg = Col(8);
    menu_inactive_bg = Col(7);
    menu_hotkey_fg = Col(4);
    menu_hotkey_bg = Col(7);
    statusbar_fg = Col(0);
    statusbar_bg = Col(7);
    statusbar_hotkey_fg = Col(4);
    statusbar_hotkey_bg = Col(7);
    statusbar_separator_fg = Col(0);
    statusbar_active_fg = Col(15);
    statusbar_active_bg = Col(1);
    statusbar_active_hotkey_fg = Col(14);
    statusbar_active_hotkey_bg = Col(1);
    scrollbar_fg = Col(1);
    scrollbar_bg = Col(7);
    scrollbar_button_fg = Col(0);
    scrollbar_button_bg = Col(7);
    scrollbar_button_inactive_fg = Col(8);
    scrollbar_button_inactive_bg = Col(7);
    progressbar_fg = Col(1);
    progressbar_bg = Col(7);
  }
};

}  // namespace

void UseVarnoTheme() { finalcut::FWidget::setColorTheme<VarnoTheme>(); }

void DrawBox(finalcut::FWidget& w, int fg, int width, int height, bool top) {
  using finalcut::FPoint;
  w.setColor(Col(fg), Col(kWinBg));
  // The two corners take one cell each: width 10 gives 8 dashes. The clamp keeps a width below 2
  // from turning into a huge unsigned count.
  const FString edge(static_cast<std::size_t>(std::max(0, width - 2)), L'─');
  if (top) w.print() << FPoint{1, 1} << L'┌' << edge << L'┐';
  // Only the two edge cells of each row are written, so what stands inside the box is kept. Height
  // 4 gives sides in rows 2 and 3, height 2 gives none.
  for (int y = 2; y < height; ++y) w.print() << FPoint{1, y} << L'│' << FPoint{width, y} << L'│';
  // At height 1 the bottom edge would land on row 1, over the top edge or the caption row.
  if (height > 1) w.print() << FPoint{1, height} << L'└' << edge << L'┘';
}

}  // namespace varno::ui::fc
