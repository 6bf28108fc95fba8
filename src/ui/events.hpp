#pragma once
// Events between the front end and the behaviour code.
//
// The front end forwards every user and browser event to an EventBus; behaviour
// code registers handlers by window and control name. Everything runs on the UI
// thread (registering and delivering are asserted so in debug builds). The
// front end holds no behaviour: what a click does lives in a handler.
//
// The core asks the front end for what only a toolkit can do through FrontEnd.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ui/form.hpp"

namespace quorvix::ui {

enum class EventKind {
  click,  // button or picture clicked (released over the control)
  double_click,
  mouse_down,    // left button pressed on the control
  key,           // key pressed in the control; code = key code (13 Enter, 32 Space, 27 Esc)
  text_changed,  // edit box text changed by the user (the model already holds it)
  focus_lost,
  focus_gained,
  tree_select,  // index = tree item
  tree_double_click,
  tree_left_press,
  shown,          // window became visible (control "")
  hidden,         // window hidden (control "")
  moved,          // window moved (control ""); the model's rect holds the new place
  close,          // the window is being closed by the system (control "")
  combo_select,   // index = item
  check_toggled,  // value = new state
  right_click,    // right button pressed on the control (x, y)
};

struct Event {
  EventKind kind{};
  std::string window;   // form name
  std::string control;  // control name, "" for the window itself
  int code = 0;         // key code
  int index = -1;       // tree / combo index
  // Mouse events (mouse_down, click, double_click, right_click): the point in the
  // control's own pixels, its top-left corner 0,0; 0,0 for clicks that come from
  // the keyboard or from automation without a point.
  int x = 0;
  int y = 0;
  bool shift = false;  // key: Shift was held
};

// The six texts a page passes to WebCmd, GBK.
using WebCmdArgs = std::array<std::string, 6>;

class EventBus {
 public:
  using Handler = std::function<void(const Event&)>;

  // Registers a handler; several may listen to one event, called in order.
  void on(EventKind kind, const std::string& window, const std::string& control, Handler fn);
  // Delivers an event. Returns false when no handler listened.
  bool emit(const Event& e);

  // Browser control of the main window.
  void on_webcmd(std::function<void(const WebCmdArgs&)> fn) { webcmd_ = std::move(fn); }
  // Returns true when the navigation may go ahead.
  void on_before_navigate(std::function<bool(const std::string& url)> fn) { before_navigate_ = std::move(fn); }
  void on_document_ready(std::function<void(const std::string& url)> fn) { document_ready_ = std::move(fn); }
  // A page that could not be loaded (unreachable, refused, cancelled).
  void on_load_failed(std::function<void(const std::string& url)> fn) { load_failed_ = std::move(fn); }
  void webcmd(const WebCmdArgs& args) const;
  bool before_navigate(const std::string& url) const;
  void document_ready(const std::string& url) const;
  void load_failed(const std::string& url) const;

 private:
  std::multimap<std::tuple<EventKind, std::string, std::string>, Handler> handlers_;
  std::function<void(const WebCmdArgs&)> webcmd_;
  std::function<bool(const std::string&)> before_navigate_;
  std::function<void(const std::string&)> document_ready_;
  std::function<void(const std::string&)> load_failed_;
};

// An RGBA picture (8 bits per channel, rows top to bottom, no padding).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// What the core asks of the toolkit. Called on the UI thread.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // A system message box (information icon, OK), modal to the application.
  virtual void system_message_box(const std::string& caption_gbk, const std::string& text_gbk) = 0;
  // The client area of a window as it is on screen now.
  virtual std::optional<Image> snapshot(const std::string& window) = 0;
  // Brings a window to the front (restored if minimised) and gives it the focus.
  virtual void raise_window(const std::string& window) = 0;
  virtual void minimise_window(const std::string& window) = 0;
  // The toolkit's id of a window's native window (on X11 the window id), 0 while
  // the window has none. The single-instance block publishes the main window's id.
  virtual uint32_t window_id(const std::string& window) { return 0; }
  // Brings a window of another process, named by its window_id(), to the front:
  // restored if minimised, raised, neither moved nor resized.
  virtual void raise_foreign_window(uint32_t id) {}
  // Ends the process at once with this exit code.
  virtual void quit(int exit_code) = 0;
};

}  // namespace quorvix::ui
