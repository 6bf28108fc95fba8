#include "app/main_window.hpp"

#include "app/launch_services.hpp"
#include "app/server_services.hpp"
#include "app/update_services.hpp"

#include "base/gbk.hpp"
#include "base/text.hpp"
#include "ui/pictures.hpp"
#include "update/resource_repair.hpp"

namespace quorvix {

namespace {

const std::string kMain(ui::kMainWindow);
const std::string kStatusControl = ui::main_controls::kStatusIndicator;
const std::string kLogo = ui::main_controls::kLogo;
const std::string kTreeCover = ui::main_controls::kTreeCover;
const std::string kBrowserCover = ui::main_controls::kBrowserCover;
const std::string kCloseButton = ui::main_controls::kCloseButton;
const std::string kMinimiseButton = ui::main_controls::kMinimiseButton;
const std::string kLogoAlt = "logo_alt";
const std::string kTreeCoverAlt = "tree_loading_alt";
constexpr ui::Rect kTreeCoverRect{920, 118, 347, 446};
constexpr const char* kCompatibilityValue = "DisableNXShowUI";

// The running executable as start-up found it (GBK), else as the system says.
std::string executable_gbk(Launcher& launcher) {
  const StartupFacts& ctx = launcher.facts();
  if (!ctx.launcher_dir.empty() && !ctx.exe_name.empty()) return ctx.launcher_dir + ctx.exe_name;
  return path_gbk(launcher.platform().executable_path());
}

// Ends the process with exit code 0: through the front end when there is one.
void end_process(Launcher& launcher) {
  if (ui::FrontEnd* fe = launcher.front_end())
    fe->quit(0);
  else
    launcher.platform().exit_process(0);
}

void bind_window_commands(Launcher& launcher) {
  ui::EventBus& events = launcher.events();
  auto quit = [&launcher](const ui::Event&) { end_process(launcher); };
  events.on(ui::EventKind::close, kMain, "", quit);
  events.on(ui::EventKind::click, kMain, kCloseButton, quit);
  events.on(ui::EventKind::click, kMain, kMinimiseButton, [&launcher](const ui::Event&) {
    if (ui::FrontEnd* fe = launcher.front_end()) fe->minimise_window(kMain);
  });
  // Resource repair deletes the current game's folder (checked to be one plain name).
  // It runs on the update subsystem's repair worker; the window stays live.
  RepairBinding repair;
  repair.launcher_dir = gbk_path(launcher.facts().launcher_dir);
  repair.game_folder = [&launcher] { return launcher.catalogue().catalogue().selection()->current.folder; };
  repair.show_message = [&launcher](const std::string& text) { launcher.show_message(text); };
  repair.worker = &launcher.updates().repair_worker();
  repair.dispatcher = &launcher.dispatcher();
  bind_resource_repair(events, launcher.main_window(), std::move(repair));
}

}  // namespace

std::string make_instance_key(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (is_gbk_lead(c) && i + 1 < path.size()) {
      key += path[i];
      key += path[++i];
    } else if (c != '\\' && c != '/') {
      key += path[i];
    }
  }
  return key;
}

SetupOutcome main_window_setup(Launcher& launcher) {
  const StartupFacts& facts = launcher.facts();
  MainWindowState& state = launcher.main_state();
  CatalogueService& catalogue = launcher.catalogue().catalogue();
  ui::WindowSet& windows = launcher.windows();
  ui::WindowModel& main = launcher.main_window();
  Platform& platform = launcher.platform();
  ui::FrontEnd* fe = launcher.front_end();

  // Secondary windows, owned by the main window and hidden.
  for (std::string_view name : {ui::kMessageWindow, ui::kRecoverPasswordWindow, ui::kChangePasswordWindow,
                                ui::kRegisterWindow, ui::kRealNameRegisterWindow})
    if (ui::WindowModel* w = windows.find(std::string(name))) w->set_visible(false);

  // The covers over the server tree and the browser.
  main.set_rect(kTreeCover, kTreeCoverRect);
  if (const ui::ControlState* browser = main.control(std::string(ui::kMainBrowser)))
    main.set_rect(kBrowserCover, browser->rect);

  // The first game selection is still to come.
  catalogue.set_before_first_selection(true);

  // One running launcher per executable path.
  const std::string exe = executable_gbk(launcher);
  state.instance_key = make_instance_key(exe);
  if (auto other = platform.find_instance(state.instance_key)) {
    if (fe) fe->raise_foreign_window(*other);
    end_process(launcher);
    return SetupOutcome::ended;
  }

  // Caption.
  main.set_title(facts.install_folder);

  // Operator 1 has its own logo and waiting picture.
  if (c_atoi(facts.uid) == 1) {
    main.set_picture(kLogo, kLogoAlt);
    main.set_picture(kTreeCover, kTreeCoverAlt);
  }

  // Connection settings.
  catalogue.open_connection();

  // The window appears; the catalogue page is not open yet.
  main.set_visible(true);
  if (fe) launcher.set_main_window_id(fe->window_id(kMain));
  catalogue.set_catalogue_opened(false);

  // Runtime libraries: the skin, TCP and database libraries are part of the program on
  // Linux and the look is the front end's theme: no runtime files to write.
  state.skin_library_path.clear();

  // Local database, download progress of plain transfers.
  launcher.catalogue().open_local_db();
  launcher.updates().attach_download_progress();

  // Compatibility value and desktop shortcut; failures are ignored.
  const fs::path exe_path = gbk_path(exe);
  platform.set_compatibility_flag(exe_path, kCompatibilityValue);
  ensure_desktop_shortcut(platform, facts.install_folder, exe_path);

  // Page commands, window commands, the server list poll.
  launcher.bind_browser();
  bind_window_commands(launcher);
  launcher.servers().bind();
  launcher.launch().bind();

  // Last: the start-up worker.
  catalogue.set_navigation_pending(true);
  launcher.start_startup_worker();
  return SetupOutcome::running;
}

void show_status(ui::WindowSet& windows, int state) {
  if (state < 1 || state > 8) return;
  windows.get(kMain).set_picture(kStatusControl, ui::status_picture(state));
}

bool publish_instance(Launcher& launcher) {
  const std::string& key = launcher.main_state().instance_key;
  if (key.empty()) return false;
  return launcher.platform().publish_instance(key, launcher.main_window_id());
}

bool ensure_desktop_shortcut(Platform& platform, const std::string& install_folder_gbk, const fs::path& executable) {
  const std::string name = gbk_to_utf8(install_folder_gbk);
  const fs::path shortcut = platform.desktop_shortcut_path(name);
  if (shortcut.empty()) return false;
  if (auto target = platform.read_shortcut_target(shortcut); target && target->native() == executable.native())
    return false;
  return platform.write_shortcut(shortcut, executable, name);
}

bool is_drag_area(const ui::WindowModel& window, int x, int y) {
  const ui::Rect wr = window.rect();
  if (x < 0 || y < 0 || x >= wr.w || y >= wr.h) return false;
  for (const ui::ControlState& c : window.controls()) {
    // Place in window coordinates, and visible only when every container is.
    bool visible = c.visible;
    int left = c.rect.x, top = c.rect.y;
    const ui::ControlState* p = c.parent.empty() ? nullptr : window.control(c.parent);
    for (int depth = 0; p && visible && depth < 16; ++depth) {
      visible = p->visible;
      left += p->rect.x;
      top += p->rect.y;
      p = p->parent.empty() ? nullptr : window.control(p->parent);
    }
    if (!visible) continue;
    if (x >= left && y >= top && x < left + c.rect.w && y < top + c.rect.h) return false;
  }
  return true;
}

}  // namespace quorvix
