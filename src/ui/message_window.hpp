#pragma once
// The launcher's own message window "from_message": not modal, no answer. Any
// code on the UI thread calls show_message(text) and goes on at once; worker
// threads post to the UI thread first.
//
// The window's behaviour lives here; the front end only renders the model and
// forwards events:
//  - show_message stores a copy of the text and makes the window visible;
//  - when the window becomes visible (its model's visible flag turns true, by
//    show_message or by anyone else): the overlay goes over the main window
//    unless an account window is open, the window is centred over the main
//    window, the stored text goes into "标签1", "图形按钮2" is hidden and
//    "图形按钮1" moves to left 141. A show_message while the window is already
//    visible replaces the stored text only: the label is filled on the next show;
//  - a click on "图形按钮1", "图形按钮2" or "图形按钮3", or the key Enter (13) or
//    Space (32) in the window, hides it and then removes the overlay unless an
//    account window is still open (that window removes it when it is hidden).
//
// All members run on the UI thread.
#include <string>

#include "ui/events.hpp"
#include "ui/overlay.hpp"
#include "ui/window_model.hpp"

namespace quorvix::ui {

// True when one of the four account windows (from_zhuce, from_reguser,
// from_editpassword, from_getpassword) is visible.
bool account_window_open(WindowSet& windows);

class MessageWindow {
 public:
  // Registers the window's event handlers on `events` and listens to its model.
  // The object must outlive `events` use and stays in place (not copyable).
  MessageWindow(WindowSet& windows, EventBus& events, Overlays& overlays);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Replaces the stored message by a copy of `text_gbk` and makes the window
  // visible. An empty text shows an empty window.
  void show_message(const std::string& text_gbk);

  // Hides the window as its buttons and keys do.
  void close();

  const std::string& stored_message() const { return stored_; }

 private:
  void on_shown();

  WindowSet& windows_;
  Overlays& overlays_;
  WindowModel& window_;
  std::string stored_;
  int listener_ = 0;
};

}  // namespace quorvix::ui
