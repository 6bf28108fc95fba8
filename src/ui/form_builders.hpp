#pragma once
// Small helpers for writing form definitions as data (forms_*.cpp only).
#include <string>
#include <utility>
#include <vector>

#include "ui/form.hpp"

namespace quorvix::ui::build {

// Picture button with the picture set <base>, <base>_hover, <base>_down and,
// for buttons that behaviour disables, <base>_disabled.
inline ControlDef button(std::string name, Rect r, const std::string& base, bool has_disabled = false) {
  ControlDef c;
  c.kind = ControlKind::picture_button;
  c.name = std::move(name);
  c.rect = r;
  c.picture = base;
  c.picture_hover = base + "_hover";
  c.picture_down = base + "_down";
  if (has_disabled) c.picture_disabled = base + "_disabled";
  return c;
}

// Picture button that only ever shows one picture at a time (toggles, tabs),
// with the pictures given one by one.
inline ControlDef toggle(std::string name, Rect r, std::string picture, std::string hover = {}) {
  ControlDef c;
  c.kind = ControlKind::picture_button;
  c.name = std::move(name);
  c.rect = r;
  c.picture = std::move(picture);
  c.picture_hover = std::move(hover);
  return c;
}

inline ControlDef picture(std::string name, Rect r, std::string resource, bool visible = true) {
  ControlDef c;
  c.kind = ControlKind::picture_box;
  c.name = std::move(name);
  c.rect = r;
  c.picture = std::move(resource);
  c.visible = visible;
  return c;
}

inline ControlDef label(ControlKind kind, std::string name, Rect r, std::string text, uint32_t colour,
                        TextAlign align = TextAlign::left, int font_size = 9) {
  ControlDef c;
  c.kind = kind;
  c.name = std::move(name);
  c.rect = r;
  c.text = std::move(text);
  c.text_colour = colour;
  c.align = align;
  c.font_size = font_size;
  return c;
}

inline ControlDef edit(std::string name, Rect r, int max_length = 0, bool password = false,
                       uint32_t colour = 0xFFFFFF) {
  ControlDef c;
  c.kind = ControlKind::edit;
  c.name = std::move(name);
  c.rect = r;
  c.max_length = max_length;
  c.password = password;
  c.text_colour = colour;
  return c;
}

inline ControlDef of_kind(ControlKind kind, std::string name, Rect r) {
  ControlDef c;
  c.kind = kind;
  c.name = std::move(name);
  c.rect = r;
  return c;
}

inline ControlDef inside(ControlDef c, std::string parent) {
  c.parent = std::move(parent);
  return c;
}

inline TimerDef timer(std::string name, int interval_ms, bool enabled = false) {
  return TimerDef{std::move(name), interval_ms, enabled};
}

// Definitions of the windows, one function per window (forms_*.cpp).
FormDef main_window_form();
FormDef message_window_form();
FormDef update_window_form();
FormDef realname_register_form();
FormDef register_form();
FormDef change_password_form();
FormDef recover_password_form();
FormDef verify_form();

}  // namespace quorvix::ui::build
