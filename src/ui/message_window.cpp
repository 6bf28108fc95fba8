#include "ui/message_window.hpp"

namespace quorvix::ui {

namespace {
const std::string kLabel = message_controls::kText;
const std::string kConfirm = message_controls::kConfirm;
const std::string kSecond = message_controls::kSecond;
const std::string kClose = message_controls::kClose;
constexpr int kConfirmLeft = 141;  // one confirm button in the middle
constexpr int kKeyEnter = 13;
constexpr int kKeySpace = 32;
constexpr int kKeyEscape = 27;  // as the close button
}  // namespace

bool account_window_open(WindowSet& windows) {
  for (std::string_view name :
       {kRealNameRegisterWindow, kRegisterWindow, kChangePasswordWindow, kRecoverPasswordWindow}) {
    const WindowModel* w = windows.find(std::string(name));
    if (w && w->visible()) return true;
  }
  return false;
}

MessageWindow::MessageWindow(WindowSet& windows, EventBus& events, Overlays& overlays)
    : windows_(windows), overlays_(overlays), window_(windows.get(std::string(kMessageWindow))) {
  listener_ = window_.subscribe_visibility([this](bool shown) {
    if (shown) on_shown();
  });
  const std::string name = window_.name();
  for (const std::string& button : {kConfirm, kSecond, kClose})
    events.on(EventKind::click, name, button, [this](const Event&) { close(); });
  // Keys reach the window or whichever of its controls has the focus.
  auto on_key = [this](const Event& e) {
    if (e.code == kKeyEnter || e.code == kKeySpace || e.code == kKeyEscape) close();
  };
  events.on(EventKind::key, name, "", on_key);
  for (const auto& c : window_.def().controls) events.on(EventKind::key, name, c.name, on_key);
}

MessageWindow::~MessageWindow() {
  window_.unsubscribe(listener_);
}

void MessageWindow::show_message(const std::string& text_gbk) {
  // Stored before the window turns visible, because on_shown copies the label text from here.
  stored_ = text_gbk;
  window_.set_visible(true);
}

void MessageWindow::close() {
  // A key or click arriving when the window is already hidden must not take away an overlay.
  if (!window_.visible()) return;
  window_.set_visible(false);
  // An account window that is still open keeps the overlay and removes it itself.
  if (!account_window_open(windows_)) overlays_.hide_overlay();
}

void MessageWindow::on_shown() {
  const std::string main_name(kMainWindow);
  if (!account_window_open(windows_)) overlays_.show_overlay(main_name);

  // With the main window at 100,50 (1280 x 728), this 400 x 262 window lands at 540,283.
  window_.set_rect(centred_over(windows_.get(main_name).rect(), window_.rect()));

  window_.set_text(kLabel, stored_);
  window_.set_visible(kSecond, false);
  if (const ControlState* c = window_.control(kConfirm)) {
    // Work on a copy so that only the left edge changes; top and size stay as defined.
    Rect r = c->rect;
    r.x = kConfirmLeft;
    window_.set_rect(kConfirm, r);
  }
}

}  // namespace quorvix::ui
