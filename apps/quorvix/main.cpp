// The launcher without a front end: start-up, then the steps of the main window
// that need neither a display nor the catalogue.
#include <clocale>
#include <iostream>

#include "app/app_settings.hpp"
#include "base/diag_log.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "base/system.hpp"
#include "platform/system_platform.hpp"
#include "startup/startup.hpp"
#include "ui/texts.hpp"

namespace {

class ConsoleStartupView final : public quorvix::StartupView {
 public:
  void show_info_box(const std::string& caption, const std::string& text) override {
    std::cerr << quorvix::gbk_to_utf8(caption) << "\n" << quorvix::gbk_to_utf8(text) << std::endl;
  }
};

}  // namespace

int main() {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  auto loaded = quorvix::launcher_settings(quorvix::running_program_path());
  if (!loaded) {
    std::cerr << "quorvix: " << loaded.error().message << std::endl;
    if (!loaded.error().box_text.empty()) {
      ConsoleStartupView view;
      view.show_info_box(quorvix::ui::text(quorvix::ui::Text::info_caption), loaded.error().box_text);
    }
    return 1;
  }
  // Diagnostics are opt-in; a log that cannot be opened is reported, not fatal.
  if (const std::string log_error = quorvix::start_diag_log(quorvix::path_from_utf8(loaded->log_file));
      !log_error.empty())
    std::cerr << "quorvix: " << log_error << std::endl;
  auto system_platform = quorvix::make_system_platform(loaded->platform);
  quorvix::Platform& platform = *system_platform;
  quorvix::StartupFacts facts;
  ConsoleStartupView view;
  auto result = quorvix::run_startup(facts, platform, loaded->startup, quorvix::builtin_embedded_files(), view);
  if (!result.open_main_window) platform.exit_process(result.exit_code);
  quorvix::cleanup_old_copy(platform);
  return 0;
}
