// The launcher with its front end: start-up (failures in a system message box),
// then every window rendered from its model, the main window's set-up and the
// GUI loop.
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include "automation.hpp"
#include "base/build_settings.hpp"
#include "base/clock.hpp"
#include "base/gbk.hpp"
#include "gtk_style.hpp"
#include "gui_app.hpp"
#include "platform/linux/linux_platform.hpp"
#include "startup/launcher.hpp"
#include "startup/main_window.hpp"
#include "wx_text.hpp"

namespace {

class QuorvixApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// Start-up failures: a system message box, and the same text on stderr for the
// log. Without a display only the text is written.
class StartupBox final : public quorvix::StartupView {
 public:
  explicit StartupBox(bool have_display) : have_display_(have_display) {}
  void show_info_box(const std::string& caption_gbk, const std::string& text_gbk) override {
    std::cerr << quorvix::gbk_to_utf8(caption_gbk) << "\n" << quorvix::gbk_to_utf8(text_gbk) << std::endl;
    if (have_display_)
      wxMessageBox(quorvix::gui::wx_gbk(text_gbk), quorvix::gui::wx_gbk(caption_gbk), wxOK | wxICON_INFORMATION);
  }

 private:
  bool have_display_;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(QuorvixApp);

int main(int argc, char** argv) {
  using namespace quorvix;
  // wx leaves the C locale alone; UTF-8 conversions need a UTF-8 character type.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  // Native widgets (edit boxes, menus, scroll bars) follow the dark skin.
  ::setenv("GTK_THEME", "Adwaita:dark", 0);

  auto loaded = build_settings_from_environment();
  if (!loaded.error.empty()) {
    std::cerr << "quorvix: " << loaded.error << std::endl;
    return 2;
  }
  LinuxPlatform platform(linux_platform_options(loaded.settings));

  gui::WxDispatcher dispatcher;
  SystemClock clock;
  // Lives until the process ends: closing ends the process at once.
  auto* launcher = new Launcher(loaded.settings, platform, dispatcher, clock, builtin_embedded_files());

  const bool have_display = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
  std::setlocale(LC_CTYPE, "C.UTF-8");
  // Start-up runs before any window exists; it may end the process (a damaged
  // configuration, or the first run that relaunches from the install folder).
  StartupBox startup_view(have_display);
  const StartupResult started = launcher->run_startup(startup_view);
  if (!started.open_main_window) platform.exit_process(started.exit_code);
  if (!have_display) {
    std::cerr << "quorvix: cannot open the display" << std::endl;
    platform.exit_process(1);
  }
  wxInitAllImageHandlers();
  gui::apply_skin_style();

  auto* front_end = new gui::GuiFrontEnd(*launcher);
  front_end->create_views();
  launcher->set_front_end(front_end);
  auto* timers = new gui::TimerDriver(launcher->timers());

  if (const char* path = std::getenv("QUORVIX_AUTOMATION"); path && *path) {
    // The folder screenshots may replace files in is fixed when the channel opens.
    const char* shots = std::getenv("QUORVIX_AUTOMATION_SHOTS");
    auto* server = new gui::AutomationServer(
        path, [launcher, front_end, shots_dir = std::string(shots ? shots : "")](const nlohmann::json& req) {
          return gui::handle_automation_request(*launcher, *front_end, req, shots_dir);
        });
    if (server->start()) front_end->set_before_exit([server] { server->remove_socket(); });
  }

  if (main_window_setup(*launcher) == SetupOutcome::ended) front_end->quit(0);
  timers->rearm();
  wxTheApp->OnRun();
  front_end->quit(0);
}
