#pragma once
// The renderer of one window: a borderless frame built from the window's form
// definition and kept in step with its WindowModel through the model's change
// notifications. Every user event goes to the EventBus; the view decides nothing.
//
// Controls are drawn by the view itself ("light" controls: picture buttons and
// boxes, labels, canvases, progress bars, check boxes, the combo box) on a layer
// panel, in model order, so transparent labels and stacked pictures compose as
// designed. Edit boxes, the tree and the browser are native child widgets; a
// picture box that lies over one of them (a loading cover) gets a layer of its
// own stacked above it. The main window's overlay control is a separate
// borderless frame floating over the main window (see OverlayFrame).
//
// Everything here runs on the UI thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/timer.h>
#include <nlohmann/json.hpp>

#include "base/life_token.hpp"
#include "picture_store.hpp"
#include "ui/events.hpp"
#include "ui/window_model.hpp"

class wxTextCtrl;
class wxWebView;
class wxWebViewEvent;

namespace quorvix::gui {

class Layer;
class TreeView;
class OverlayFrame;

// What a view needs from the program around it.
struct ViewServices {
  ui::EventBus* events = nullptr;
  PictureStore* pictures = nullptr;
  // Address handed to the browser engine for a model address (maps the
  // launcher's relative page addresses to files).
  std::function<std::string(const std::string& url_gbk)> browser_address;
  // The host's current overlay picture (nullptr: none).
  std::function<const ui::Image*(const std::string& host)> overlay_picture;
  // The image file (any format wxImage reads) of a picture the core made at run
  // time (a resource name the picture store does not hold); nullptr: none.
  std::function<const std::string*(const std::string& resource)> generated_picture;
  // A press on the window's background at window coordinates: true when it may
  // start a window move.
  std::function<bool(const ui::WindowModel&, int x, int y)> is_drag_area;
  // Called after the main window's overlay frame was shown, so the secondary
  // windows can be stacked above it again.
  std::function<void()> overlay_shown;
  // The main window's close request when no handler took it.
  std::function<void()> unhandled_main_close;
};

class WindowView {
 public:
  WindowView(ui::WindowModel& model, ViewServices services, wxWindow* owner);
  ~WindowView();
  WindowView(const WindowView&) = delete;
  WindowView& operator=(const WindowView&) = delete;

  ui::WindowModel& model() { return model_; }
  wxFrame* frame() { return frame_; }
  bool is_main() const { return is_main_; }

  // ---- Automation: the same paths as real input. Each returns "" or an error;
  // input to a window that a modal window covers is refused ("window disabled"),
  // as the disabled frame refuses the player's.
  std::string click(const std::string& control);
  // A click at a point of the control (its own pixels), left or right button.
  std::string click_at(const std::string& control, int x, int y, bool right);
  std::string key(const std::string& control, int code, bool shift = false);
  std::string set_text(const std::string& control, const std::string& text_gbk);
  // Runs a script (UTF-8) in the page of a browser control, as the page's own.
  std::string run_script(const std::string& control, const std::string& js_utf8);
  // Sends a browser control to an address (UTF-8) through its navigating event,
  // as a page's own navigation: a command address reaches the WebCmd bridge
  // without a page or a script engine.
  std::string load_url(const std::string& control, const std::string& url_utf8);
  std::string tree_event(const std::string& event, int index);
  std::string close_request();
  nlohmann::json model_json() const;

  // Where the client area is on the screen (the frame is borderless: the same),
  // in the screen's own pixels: the toolkit's pixels (the form's) times the
  // scale factor of a HiDPI screen (GDK_SCALE); the same at scale 1.
  wxRect screen_rect() const;
  double scale() const;
  wxRect to_screen_pixels(const wxRect& r) const;

  // The animation timer runs (only while an animated picture is on screen).
  bool animating() const { return anim_timer_.IsRunning(); }

 private:
  // The layers draw and take input through the view.
  friend class Layer;

  // One control of the form and the widget that shows it.
  struct Node {
    std::string name;
    ui::ControlKind kind{};
    const ui::ControlDef* def = nullptr;
    Layer* layer = nullptr;      // the layer that draws it (light controls)
    wxWindow* native = nullptr;  // native widget or the node's own layer
    Layer* own_layer = nullptr;  // a picture box stacked over native widgets
    wxTextCtrl* edit = nullptr;
    TreeView* tree = nullptr;
    wxWebView* browser = nullptr;
    wxRect last_rect;  // window coordinates when last drawn
  };
  const ui::ControlState* state(const Node& n) const { return model_.control(n.name); }
  wxRect abs_rect(const std::string& control) const;
  bool effective_visible(const std::string& control) const;
  void paint_layer(Layer& layer, wxDC& dc);
  void layer_mouse(Layer& layer, wxMouseEvent& e);
  void layer_key(wxKeyEvent& e);
  void layer_capture_lost();
  Node* find(const std::string& name);
  void build();
  void build_native(Node& n);
  void build_browser(Node& n);
  void on_model(const std::string& control, ui::Change what);
  void on_window_change(ui::Change what);
  void window_change(ui::Change what);
  void model_change(const std::string& control, ui::Change what);
  void sync_native(Node& n);
  void refresh_node(Node& n);
  void draw_node(wxDC& dc, const Node& n, const wxPoint& origin);
  std::string picture_for(const Node& n) const;
  // The store's picture, else a generated one (decoded once per name).
  const Picture* picture_named(const std::string& resource);
  Node* hit(Layer& layer, const wxPoint& window_pt);
  void emit(ui::EventKind kind, const std::string& control, int code = 0, int index = -1);
  // Delivers a key; true when it was a Tab that moved the model's focus (the
  // toolkit's own traversal must then not follow).
  bool emit_key(const std::string& control, const wxKeyEvent& key);
  void emit_at(ui::EventKind kind, const std::string& control, const wxPoint& window_pt);
  wxColour sample_background(const wxRect& r);
  void animate();
  // Runs the animation timer only while an animated picture is on screen: the
  // frame is shown and a visible control shows one. Called after every change
  // that can show or hide a picture.
  void update_animation();
  void open_combo(Node& n);
  void show_frame(bool on);
  void place_overlay();

  ui::WindowModel& model_;
  ViewServices svc_;
  wxWindow* owner_;
  wxFrame* frame_ = nullptr;
  Layer* surface_ = nullptr;
  OverlayFrame* overlay_ = nullptr;
  std::map<std::string, Picture> generated_;  // decoded generated pictures, by name
  bool is_main_ = false;
  std::vector<Node> nodes_;
  std::map<std::string, size_t> index_;
  int listener_ = 0;
  bool syncing_ = false;  // model -> widget updates in progress: no events back
  Node* hover_ = nullptr;
  Node* pressed_ = nullptr;
  bool dragging_ = false;
  wxPoint drag_offset_;
  bool positioned_ = false;
  wxTimer anim_timer_;
  int anim_frame_ = 0;
  // Ended first thing in the destructor: widgets report focus loss while the
  // toolkit tears them down, possibly after the view is gone.
  LifeToken life_;
};

}  // namespace quorvix::gui
