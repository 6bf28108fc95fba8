// The launcher with its front end: start-up (failures in a system message box),
// then every window rendered from its model, the main window's set-up and the
// GUI loop.
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/image.h>

#include "app/app_settings.hpp"
#include "app/launcher.hpp"
#include "app/main_window.hpp"
#include "automation.hpp"
#include "base/clock.hpp"
#include "base/diag_log.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "base/system.hpp"
#include "desktop.hpp"
#include "gui_app.hpp"
#include "picture_store.hpp"
#include "platform/system_platform.hpp"
#include "ui/texts.hpp"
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
      quorvix::gui::system_info_box(nullptr, quorvix::gbk_to_utf8(caption_gbk), quorvix::gbk_to_utf8(text_gbk));
  }

 private:
  bool have_display_;
};

// The pictures the main window shows when it opens: its background and each
// visible control's normal picture.
std::vector<std::string> main_window_pictures() {
  std::vector<std::string> out;
  for (const quorvix::ui::FormDef& form : quorvix::ui::all_forms()) {
    if (form.name != quorvix::ui::kMainWindow) continue;
    out.push_back(form.background);
    for (const quorvix::ui::ControlDef& c : form.controls)
      if (c.visible && !c.picture.empty()) out.push_back(c.picture);
  }
  return out;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(QuorvixApp);

int main(int argc, char** argv) {
  using namespace quorvix;
  // wx leaves the C locale alone; UTF-8 conversions need a UTF-8 character type.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  gui::prepare_toolkit_environment();

  auto loaded = launcher_settings(running_program_path());
  if (!loaded) {
    std::cerr << "quorvix: " << loaded.error().message << std::endl;
    // A damaged copy is the player's to see: the start-up box says to download it again.
    if (!loaded.error().box_text.empty()) {
      const bool have_display = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
      StartupBox(have_display).show_info_box(ui::text(ui::Text::info_caption), loaded.error().box_text);
    }
    return 1;
  }
  // Diagnostics are opt-in; a log that cannot be opened is reported, not fatal.
  if (const std::string log_error = quorvix::start_diag_log(quorvix::path_from_utf8(loaded->log_file));
      !log_error.empty())
    std::cerr << "quorvix: " << log_error << std::endl;
  const std::unique_ptr<Platform> system_platform = make_system_platform(loaded->platform);
  Platform& platform = *system_platform;

  // The main window's pictures unpack on a worker while the toolkit starts.
  gui::unpack_pictures_ahead(main_window_pictures());
  const bool have_display = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
  std::setlocale(LC_CTYPE, "C.UTF-8");
  // Start-up runs before any window exists; it may end the process (a damaged
  // configuration, or the first run that relaunches from the install folder).
  StartupBox startup_view(have_display);
  StartupFacts facts;
  const StartupResult started = run_startup(facts, platform, loaded->startup, builtin_embedded_files(), startup_view);
  if (!started.open_main_window) platform.exit_process(started.exit_code);
  if (!have_display) {
    std::cerr << "quorvix: cannot open the display" << std::endl;
    platform.exit_process(1);
  }
  gui::WxDispatcher dispatcher;
  SystemClock clock;
  // Lives until the process ends: closing ends the process at once.
  auto* front_end = new gui::GuiFrontEnd(platform);
  auto* launcher = new Launcher(std::move(*loaded), std::move(facts), platform, dispatcher, clock, front_end);
  wxInitAllImageHandlers();
  gui::apply_skin_style();
  front_end->create_views(*launcher);
  auto* timers = new gui::TimerDriver(launcher->timers());

  if (const char* path = std::getenv("QUORVIX_AUTOMATION"); path && *path) {
    // The folder screenshots may replace files in is fixed when the channel opens.
    const char* shots = std::getenv("QUORVIX_AUTOMATION_SHOTS");
    auto* server = new gui::AutomationServer(
        path, [launcher, front_end, shots_dir = std::string(shots ? shots : "")](const nlohmann::json& req) {
          return gui::handle_automation_request(*launcher, *front_end, req, shots_dir);
        });
    if (server->start()) front_end->set_before_exit([server] { server->remove_endpoint(); });
  }

  if (main_window_setup(*launcher) == SetupOutcome::ended) front_end->quit(0);
  timers->rearm();
  wxTheApp->OnRun();
  front_end->quit(0);
}
