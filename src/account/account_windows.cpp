/*
 * Maps account windows to their submit buttons, tests visibility and restores a window to its form
 * definition. A window missing from the set counts as not visible.
 */
#include "account/account_windows.hpp"

#include "base/gbk.hpp"

namespace quorvix::account_ui {

const char* submit_of(std::string_view window) {
  if (window == kZhuce) return kZhuceSubmit;
  if (window == kReguser) return kReguserSubmit;
  if (window == kEditPassword) return kEditSubmit;
  if (window == kGetPassword) return kGetSubmit;
  return "";
}

bool is_visible(ui::WindowSet& windows, std::string_view window) {
  ui::WindowModel* w = windows.find(std::string(window));
  return w && w->visible();
}

// Hides the window before restoring it, so the changes are not made on a visible window. Its
// position is kept; only the size returns to the form's. Form texts are UTF-8 and are converted to
// the GBK the model is given.
void reset_window(ui::WindowModel& window) {
  window.set_visible(false);
  const ui::FormDef& def = window.def();
  window.set_rect(ui::Rect{window.rect().x, window.rect().y, def.width, def.height});
  window.set_focus("");
  for (const ui::ControlDef& c : def.controls) {
    window.set_text(c.name, utf8_to_gbk(c.text));
    window.set_enabled(c.name, c.enabled);
    window.set_visible(c.name, c.visible);
    window.set_rect(c.name, c.rect);
    window.set_picture(c.name, c.picture);
    window.set_disabled_picture(c.name, c.picture_disabled);
    window.set_tag(c.name, c.tag);
    window.set_value(c.name, c.value);
    window.set_marks(c.name, {});
  }
}

}  // namespace quorvix::account_ui
