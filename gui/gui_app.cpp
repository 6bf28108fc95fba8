#include "gui_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/mstream.h>

#include "app/account_services.hpp"
#include "app/launcher.hpp"
#include "app/main_window.hpp"
#include "desktop.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

void WxDispatcher::post(std::function<void()> fn) {
  if (wxTheApp) wxTheApp->CallAfter([fn = std::move(fn)] { fn(); });
}

TimerDriver::TimerDriver(TimerService& timers) : timers_(timers) {
  timers_.set_on_change([this] { rearm(); });
}

void TimerDriver::rearm() {
  const auto due = timers_.next_due();
  if (!due) {
    Stop();
    return;
  }
  const int64_t delay = std::max<int64_t>(1, *due - timers_.clock().now_ms());
  StartOnce(static_cast<int>(std::min<int64_t>(delay, 1 << 30)));
}

void TimerDriver::Notify() {
  timers_.fire_due();
  rearm();
}

GuiFrontEnd::GuiFrontEnd(Platform& platform) : platform_(platform) {}
GuiFrontEnd::~GuiFrontEnd() = default;

void GuiFrontEnd::create_views(Launcher& launcher) {
  ViewServices& svc = services_;
  svc.events = &launcher.events();
  svc.pictures = &pictures_;
  svc.browser_address = [&catalogue = launcher.catalogue()](const std::string& url) {
    return catalogue.browser_address(url);
  };
  svc.overlay_picture = [&overlays = launcher.overlays()](const std::string& host) {
    return overlays.overlay_picture(host);
  };
  svc.generated_picture = [&verify = launcher.accounts().verify()](const std::string& resource) -> const std::string* {
    return verify.picture_file(resource);
  };
  svc.is_drag_area = [](const ui::WindowModel& w, int x, int y) { return is_drag_area(w, x, y); };
  svc.overlay_shown = [this] { restack_secondary(); };
  svc.unhandled_main_close = [this] { quit(0); };

  ui::WindowModel& main = launcher.main_window();
  // The main window opens centred on the screen.
  // A window larger than the screen keeps its top left corner on it.
  const wxRect screen = wxDisplay(0u).GetGeometry();
  ui::Rect r = ui::centred_over(ui::Rect{screen.x, screen.y, screen.width, screen.height}, main.rect());
  r.x = std::max(r.x, screen.x);
  r.y = std::max(r.y, screen.y);
  main.set_rect(r);
  views_.push_back(std::make_unique<WindowView>(main, svc, nullptr));
  wxTheApp->SetTopWindow(views_.front()->frame());
  // The other windows are built the first time their model is shown (or a
  // caller asks for the view): most runs never open them, and building their
  // widgets and pictures is start-up work the player would wait for. A view
  // built late reads the model as it is then, so nothing is lost by waiting.
  for (ui::WindowModel* w : launcher.windows().all()) {
    if (w == &main) continue;
    unbuilt_[w->name()] = {w, w->subscribe_visibility([this, w](bool shown) {
                             if (shown) build_view(*w);
                           })};
  }
}

WindowView* GuiFrontEnd::build_view(ui::WindowModel& model) {
  auto it = unbuilt_.find(model.name());
  if (it == unbuilt_.end()) return nullptr;
  model.unsubscribe(it->second.listener);
  unbuilt_.erase(it);
  views_.push_back(std::make_unique<WindowView>(model, services_, views_.front()->frame()));
  return views_.back().get();
}

WindowView* GuiFrontEnd::view(const std::string& window) {
  for (auto& v : views_)
    if (v->model().name() == window) return v.get();
  auto it = unbuilt_.find(window);
  return it == unbuilt_.end() ? nullptr : build_view(*it->second.model);
}

void GuiFrontEnd::restack_secondary() {
  for (auto& v : views_)
    if (!v->is_main() && v->frame()->IsShown()) raise_own_frame(v->frame());
}

void GuiFrontEnd::system_message_box(const std::string& caption_gbk, const std::string& text_gbk) {
  // The same text on stderr, as the start-up failures write it: the box waits for
  // the player, the log keeps what it said.
  std::cerr << gbk_to_utf8(caption_gbk) << "\n" << gbk_to_utf8(text_gbk) << std::endl;
  WindowView* main = view(std::string(ui::kMainWindow));
  system_info_box(main && main->frame()->IsShown() ? main->frame() : nullptr, gbk_to_utf8(caption_gbk),
                  gbk_to_utf8(text_gbk));
}

std::optional<ui::Image> GuiFrontEnd::snapshot(const std::string& window) {
  WindowView* v = view(window);
  if (!v || !v->frame()->IsShown()) return std::nullopt;
  // Make sure what the model says is on the screen before reading it.
  v->frame()->Update();
  const wxRect r = v->screen_rect();
  auto img = capture_screen(r.x, r.y, r.width, r.height);
  if (!img) return std::nullopt;
  // The core works on the form's pixels: a HiDPI capture is taken down to them
  // (the overlay is a blur; the toolkit draws it at the screen's scale again).
  const wxSize form = v->frame()->GetClientSize();
  if (img->GetWidth() != form.x || img->GetHeight() != form.y)
    *img = img->Scale(form.x, form.y, wxIMAGE_QUALITY_BOX_AVERAGE);
  ui::Image out;
  out.width = img->GetWidth();
  out.height = img->GetHeight();
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  const unsigned char* d = img->GetData();
  for (size_t i = 0, n = static_cast<size_t>(out.width) * out.height; i < n; ++i) {
    out.rgba[i * 4] = d[i * 3];
    out.rgba[i * 4 + 1] = d[i * 3 + 1];
    out.rgba[i * 4 + 2] = d[i * 3 + 2];
    out.rgba[i * 4 + 3] = 255;
  }
  return out;
}

void GuiFrontEnd::raise_window(const std::string& window) {
  WindowView* v = view(window);
  if (!v) return;
  wxFrame* f = v->frame();
  if (f->IsIconized()) f->Iconize(false);
  f->Show();
  f->Raise();
  f->SetFocus();
}

void GuiFrontEnd::minimise_window(const std::string& window) {
  if (WindowView* v = view(window)) v->frame()->Iconize(true);
}

uint32_t GuiFrontEnd::window_id(const std::string& window) {
  WindowView* v = view(window);
  return v ? native_window_id(v->frame()) : 0;
}

void GuiFrontEnd::raise_foreign_window(uint32_t id) {
  raise_native_window(id);
}

void GuiFrontEnd::quit(int exit_code) {
  if (before_exit_) before_exit_();
  // The platform gives up the single-running-copy block first, so a closed
  // launcher leaves nothing behind in shared memory.
  platform_.exit_process(exit_code);
  std::_Exit(exit_code);  // not reached: exit_process ends the process
}

std::optional<std::string> GuiFrontEnd::screenshot(const std::string& window) {
  WindowView* v = view(window);
  if (!v || !v->frame()->IsShown()) return std::nullopt;
  v->frame()->Update();
  const wxRect r = v->screen_rect();
  auto img = capture_screen(r.x, r.y, r.width, r.height);
  wxMemoryOutputStream out;
  if (!img || !img->SaveFile(out, wxBITMAP_TYPE_PNG)) return std::nullopt;
  std::string png(out.GetSize(), '\0');
  out.CopyTo(png.data(), png.size());
  return png;
}

}  // namespace quorvix::gui
