#include "app/update_flow.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "app/launcher.hpp"
#include "base/diag_log.hpp"
#include "base/gbk.hpp"
#include "net/http.hpp"
#include "ui/texts.hpp"
#include "update/builtin_patches.hpp"
#include "update/download_engine.hpp"
#include "update/launcher_signature.hpp"
#include "update/safe_names.hpp"
#include "update/signature.hpp"
#include "update/update_window.hpp"

namespace quorvix {

void apply_client_patches(UpdateServices& updates, const UpdateTarget& target, const Bytes& client,
                          const UpdateHooks::StatusSetter& set_status) {
  // The game folder is one plain name; anything else writes nothing.
  const std::optional<std::filesystem::path> folder = plain_name_path(target.game_folder);
  if (!folder) return;
  BuiltinPatchTarget where;
  where.game_dir = target.launcher_dir / *folder;
  where.launcher_plugin_dir = target.launcher_dir / "PlugIn";
  where.set_status = set_status;
  // A block with fewer than 26 fields, or one over a limit, leaves the stored state as it was.
  BuiltinPatchState state = updates.builtin_patches();
  BuiltinPatchReport report;
  apply_builtin_patches(client, where, state, &report, updates.settings().block_limits);
  updates.store_builtin_patches(std::move(state));
  if (diag_log_enabled() && report.result != PatchResult::applied && report.result != PatchResult::too_short &&
      report.result != PatchResult::no_block)
    diag_log("update", std::string("built-in patches refused: ") + patch_result_name(report.result) +
                           (report.archive != ZipFault::none ? std::string(" (") + zip_fault_name(report.archive) + ")"
                                                             : std::string()));
}

bool open_update_window(Launcher& launcher, UpdateTaskList tasks, std::string game_folder, int mode,
                        std::function<void(UpdateRunResult)> on_closed) {
  assert_ui_thread();
  UpdateServices& updates = launcher.updates();
  UpdateWindow& window =
      updates.window(launcher.windows(), launcher.overlays(), launcher.dispatcher(), launcher.clock());
  if (window.is_open()) return false;

  UpdateTarget target;
  target.launcher_dir = gbk_path(launcher.facts().launcher_dir);
  target.game_folder = std::move(game_folder);
  target.mode = mode;
  target.executable = launcher.platform().executable_path();
  target.install_folder = launcher.facts().install_folder;
  target.launcher_start_check_ms = updates.settings().launcher_start_check_seconds * 1000;
  target.archive_limits = updates.settings().archive_limits;

  DownloadEngineSettings engine;
  engine.engine_program = updates.settings().engine_program;
  engine.program_folder = target.launcher_dir;
  engine.stall_ms = updates.settings().engine_stall_seconds * 1000;
  engine.ca_file = launcher.settings().net.ca_file;

  Launcher* l = &launcher;
  auto job = [l, tasks = std::move(tasks), target, engine](UpdateHooks& hooks, std::stop_token stop) {
    UpdateServices& u = l->updates();
    HttpClient http(http_config(l->settings().net));
    DownloadEngine downloads(http, l->platform(), l->clock(), engine);
    hooks.probe = [&http](const std::string& url) { return http.probe_content_length(url); };
    hooks.download = [&downloads, stop](const std::string& url, const std::filesystem::path& folder,
                                        const DownloadObserver& observer) {
      downloads.set_observer(observer);
      return downloads.download_file(url, folder, stop);
    };
    hooks.download_failed = [l](DownloadError error, const DownloadFailure& why, const std::string& what) {
      // Shown, the support page opened, then the launcher ends: on the UI thread.
      // Under the numbered text, one line says what failed and why.
      l->dispatcher().post([l, text = download_error_text(error), line = download_failure_line(what, why)] {
        if (l->front_end() && !text.empty())
          l->front_end()->system_message_box(ui::text(ui::Text::info_caption), text + "\r\n" + line);
        if (auto support = l->updates().support_page()) support();
        if (l->front_end())
          l->front_end()->quit(0);
        else
          l->platform().exit_process(0);
      });
    };
    hooks.apply_builtin_patches = u.builtin_patches_hook();
    if (!hooks.apply_builtin_patches)
      hooks.apply_builtin_patches = [&u, target](const Bytes& client, const UpdateHooks::StatusSetter& set_status) {
        apply_client_patches(u, target, client, set_status);
      };
    hooks.check_launcher_copy = u.launcher_check();
    if (!hooks.check_launcher_copy && !u.settings().update_public_key.empty()) {
      hooks.check_launcher_copy = signed_launcher_check(
          u.settings().update_public_key, signature_fetch_over(http),
          VersionRule{std::string(launcher_build_version()), u.settings().allow_launcher_downgrade});
    }
    // A copy that is not installed is reported once per run, however many
    // launcher tasks the list holds.
    auto refused_shown = std::make_shared<bool>(false);
    hooks.launcher_refused = [l, refused_shown](const std::string& reason) {
      if (std::exchange(*refused_shown, true)) return;
      l->dispatcher().post([l, reason] { l->show_message(reason); });
    };
    UpdateRunResult r = run_update_tasks(tasks, target, l->platform(), l->clock(), hooks, stop);
    if (r == UpdateRunResult::done || r == UpdateRunResult::launcher_kept) u.publish_tasks({});
    return r;
  };
  return window.open(std::move(job), std::move(on_closed));
}

}  // namespace quorvix
