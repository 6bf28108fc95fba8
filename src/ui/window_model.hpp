#pragma once
// The live state of one window and its controls. Behaviour code changes models on
// the UI thread; the front end renders them and the tests read them. Every change
// notifies the listeners (UI thread) with the window, the control ("" for the
// window itself) and what changed. A setter that leaves the value as it was
// notifies nobody. A setter (or set_focus) given a control name the window does
// not have is a fault of the caller: debug builds stop at once with the window
// and control named; release builds change nothing. Listeners run synchronously inside
// the setter, in subscription order; they may change the model or (un)subscribe.
// Setters and (un)subscribing are UI-thread only (asserted in debug builds);
// reading a model from another thread is as unsafe, but not checked.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/form.hpp"
#include "ui/tree_items.hpp"

namespace quorvix::ui {

enum class Change : uint32_t {
  text = 1,
  enabled = 2,
  visible = 4,
  rect = 8,
  picture = 16,
  tag = 32,
  items = 64,
  selection = 128,
  tree = 256,
  url = 512,
  value = 1024,
  focus = 2048,
  marks = 4096,           // canvas marks
  text_selection = 8192,  // the whole text of an edit box was selected
};

struct ControlState {
  ControlKind kind{};
  std::string name;    // UTF-8 identifier
  std::string parent;  // containing control, "" = the window (see ControlDef)
  Rect rect;           // relative to the window or to the parent control
  std::string text;    // GBK
  bool enabled = true;
  bool visible = true;
  std::string picture;             // resource name currently shown
  std::string picture_disabled;    // picture buttons: shown while disabled ("" = picture)
  int64_t tag = 0;                 // behaviour's own value (e.g. window-mode "1")
  std::vector<std::string> items;  // combo items, GBK
  int selection = -1;              // combo / tree selected index
  TreeList tree;
  std::string url;      // browser address
  int navigations = 0;  // loads asked of the browser control (a reload of the same address counts)
  int value = 0;        // progress position, check state
  int max_length = 0;
  bool password = false;
  std::vector<Rect> marks;     // canvases: rectangles drawn over the picture, in its pixels
  bool text_selected = false;  // edit boxes: whole text selected; a new text clears it
};

class WindowModel {
 public:
  using Listener = std::function<void(const WindowModel&, const std::string& control, Change what)>;

  explicit WindowModel(const FormDef& def);

  const std::string& name() const { return name_; }
  const FormDef& def() const { return *def_; }

  // Window state.
  bool visible() const { return visible_; }
  void set_visible(bool v);
  Rect rect() const { return rect_; }
  void set_rect(Rect r);
  const std::string& title() const { return title_; }  // GBK
  void set_title(std::string gbk);
  const std::string& focus() const { return focus_; }  // control with the input focus
  void set_focus(const std::string& control);          // "" clears
  // Whether the window as a whole takes input: false while a modal window is shown
  // over it (the WindowSet keeps it so); the front end then lets no input reach
  // it. A change notifies Change::enabled for the window ("").
  bool enabled() const { return enabled_; }
  // The window this one lies over while it is shown modally: its form's owner
  // unless WindowSet::set_owner named the window that opened it.
  const std::string& owner() const { return owner_; }

  // Controls. Unknown names: lookups return nullptr (a question, not a fault).
  const ControlState* control(const std::string& name) const;
  const std::vector<ControlState>& controls() const { return controls_; }

  void set_text(const std::string& control, std::string gbk);
  void set_enabled(const std::string& control, bool on);
  void set_visible(const std::string& control, bool on);
  void set_rect(const std::string& control, Rect r);
  void set_picture(const std::string& control, std::string resource);
  void set_disabled_picture(const std::string& control, std::string resource);
  void set_tag(const std::string& control, int64_t tag);
  void set_items(const std::string& control, std::vector<std::string> items);
  void set_selection(const std::string& control, int index);
  void set_tree(const std::string& control, TreeList items);
  void set_url(const std::string& control, std::string url);
  // Loads `url` in a browser control even when it already shows it (a reload).
  void navigate(const std::string& control, std::string url);
  void set_value(const std::string& control, int value);
  void set_max_length(const std::string& control, int bytes);  // edit boxes, 0 = unlimited
  void set_marks(const std::string& control, std::vector<Rect> marks);
  // Selects the whole text of an edit box. Notifies every time (the user may have
  // changed the selection in between), like navigate.
  void select_text(const std::string& control);

  // Listeners; the returned id removes one.
  int subscribe(Listener fn);
  void unsubscribe(int id);
  // A listener told only when the window itself is shown (true) or hidden
  // (false); changes of its controls do not reach it.
  int subscribe_visibility(std::function<void(bool shown)> fn);

 private:
  friend class WindowSet;
  void set_window_enabled(bool on);  // kept by the WindowSet

  ControlState* find(const std::string& name);
  // find() for a setter: an unknown name aborts debug builds (see above).
  ControlState* find_to_change(const std::string& name);
  void notify(const std::string& control, Change what);

  const FormDef* def_;
  std::string name_;
  std::string title_;
  Rect rect_;
  bool visible_ = false;
  bool enabled_ = true;
  std::string owner_;
  std::string focus_;
  std::vector<ControlState> controls_;
  std::map<int, Listener> listeners_;
  int next_listener_ = 1;
};

// All windows of one launcher process, created hidden from their definitions.
// It keeps modality: a window is enabled exactly when no modal window that lies
// over it (its owner()) is shown.
class WindowSet {
 public:
  WindowSet();
  WindowSet(const WindowSet&) = delete;  // its windows' listeners refer to it
  WindowSet& operator=(const WindowSet&) = delete;
  WindowModel* find(const std::string& window);
  WindowModel& get(const std::string& window);  // the window must exist
  std::vector<WindowModel*> all();
  // The modal `window` lies over `owner` (the window that opens it) from now on.
  void set_owner(const std::string& window, const std::string& owner);

 private:
  void update_modality();

  std::vector<std::unique_ptr<WindowModel>> windows_;
};

}  // namespace quorvix::ui
