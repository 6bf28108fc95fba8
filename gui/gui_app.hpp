#pragma once
// The launcher's front end: every window rendered from its model, the toolkit
// services the core asks for (FrontEnd), the GUI loop as the core's dispatcher,
// and the core's timers driven by one toolkit timer.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/timer.h>

#include "base/dispatch.hpp"
#include "base/timers.hpp"
#include "picture_store.hpp"
#include "ui/events.hpp"
#include "window_view.hpp"

namespace quorvix {
class Launcher;
class Platform;
}  // namespace quorvix

namespace quorvix::gui {

// Runs posted closures on the GUI thread, in posting order. Any thread.
class WxDispatcher final : public Dispatcher {
 public:
  void post(std::function<void()> fn) override;
};

// Fires the core's timers: one toolkit timer, re-armed to the next due time.
class TimerDriver : public wxTimer {
 public:
  explicit TimerDriver(TimerService& timers);
  void rearm();
  void Notify() override;

 private:
  TimerService& timers_;
};

class GuiFrontEnd final : public ui::FrontEnd {
 public:
  // Built before the launcher it serves, which is handed the front end; the
  // process ends through `platform`.
  explicit GuiFrontEnd(Platform& platform);
  ~GuiFrontEnd() override;

  // Creates the main window's view from the launcher's models; the view of
  // every other window (owned by the main window) is created when its model is
  // first shown. UI thread, once, after the launcher has been built.
  void create_views(Launcher& launcher);
  // The view of a window, created now if it was not yet; nullptr for a name
  // that is no window.
  WindowView* view(const std::string& window);
  const std::vector<std::unique_ptr<WindowView>>& views() const { return views_; }
  PictureStore& pictures() { return pictures_; }

  // Called before the process ends (quit): e.g. to remove the automation socket.
  void set_before_exit(std::function<void()> fn) { before_exit_ = std::move(fn); }

  // ui::FrontEnd
  void system_message_box(const std::string& caption_gbk, const std::string& text_gbk) override;
  std::optional<ui::Image> snapshot(const std::string& window) override;
  void raise_window(const std::string& window) override;
  void minimise_window(const std::string& window) override;
  uint32_t window_id(const std::string& window) override;
  void raise_foreign_window(uint32_t id) override;
  [[noreturn]] void quit(int exit_code) override;

  // The PNG bytes of what the screen shows of a window (automation); nullopt
  // when the window is not on screen.
  std::optional<std::string> screenshot(const std::string& window);

 private:
  void restack_secondary();
  WindowView* build_view(ui::WindowModel& model);

  Platform& platform_;
  PictureStore pictures_;
  ViewServices services_;
  std::vector<std::unique_ptr<WindowView>> views_;
  // Windows whose view is not built yet, and their first-show listener.
  struct Unbuilt {
    ui::WindowModel* model = nullptr;
    int listener = 0;
  };
  std::map<std::string, Unbuilt> unbuilt_;
  std::function<void()> before_exit_;
};

}  // namespace quorvix::gui
