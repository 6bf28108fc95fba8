#pragma once
// The keys a player expects of a secondary window: Esc does what the window's
// close button does, Enter what its one main button does, Tab moves the input
// focus to the next edit box in screen order (Shift+Tab to the one before; both
// wrap round). Esc and Enter are delivered as the click they stand for, so a
// key never does more than the button would: a disabled or hidden main button
// is not clicked, and a throttle or check of the button applies as it does to
// a click. UI thread only.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/events.hpp"
#include "ui/window_model.hpp"

namespace quorvix::ui {

inline constexpr int kKeyTab = 9;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;

struct WindowKeys {
  std::string_view window;
  std::string_view close;    // clicked by Esc
  std::string_view confirm;  // clicked by Enter; "" where the window answers Enter itself
  // Controls whose own Enter handler acts already (a box that submits): Enter
  // there is left to it.
  std::vector<std::string_view> own_enter;
};

// Registers the keys of each window on the bus, for the window itself and each
// of its controls (a key reaches the control with the focus).
void bind_window_keys(WindowSet& windows, EventBus& events, std::span<const WindowKeys> table);

// The edit boxes that take the focus from Tab, in screen order: shown (with
// every parent) and enabled, top to bottom, then left to right.
std::vector<std::string> tab_order(const WindowModel& window);

}  // namespace quorvix::ui
