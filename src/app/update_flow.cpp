#include "app/update_flow.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "app/browser_bridge.hpp"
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
                          const UpdateHost::StatusSetter& set_status) {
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

namespace {

// The launcher's side of one update run, made on the update worker: its own
// HTTP client and download engine, the signature check when the settings name
// an update key, the built-in patches into the game folder, and the failures
// shown on the UI thread.
class LauncherUpdateHost final : public UpdateHost {
 public:
  // What the run uses of the launcher; everything outlives the run.
  struct Peers {
    const NetSettings& net;
    Platform& platform;
    Clock& clock;
    Dispatcher& dispatcher;
    UpdateServices& updates;
    CatalogueServices& catalogue;
    ui::MessageWindow& messages;
    ui::FrontEnd* front_end;
  };

  LauncherUpdateHost(const Peers& peers, const UpdateTarget& target, const DownloadEngineSettings& engine,
                     std::stop_token stop)
      : p_(peers),
        target_(target),
        http_(http_config(peers.net)),
        downloads_(http_, peers.platform, peers.clock, engine),
        stop_(std::move(stop)) {
    const UpdateSettings& settings = p_.updates.settings();
    if (!settings.update_public_key.empty())
      signature_check_ =
          signed_launcher_check(settings.update_public_key, signature_fetch_over(http_),
                                VersionRule{std::string(launcher_build_version()), settings.allow_launcher_downgrade});
  }

  HttpResult<int64_t> probe(const std::string& url) override { return http_.probe_content_length(url); }

  DownloadOutcome download(const std::string& url, const std::filesystem::path& folder,
                           const DownloadObserver& observer) override {
    downloads_.set_observer(observer);
    return downloads_.download_file(url, folder, stop_);
  }

  // Shown, the support page opened, then the launcher ends: on the UI thread.
  // Under the numbered text, one line says what failed and why.
  void download_failed(DownloadError error, const DownloadFailure& why, const std::string& what) override {
    p_.dispatcher.post([p = p_, text = download_error_text(error), line = download_failure_line(what, why)] {
      if (p.front_end && !text.empty())
        p.front_end->system_message_box(ui::text(ui::Text::info_caption), text + "\r\n" + line);
      // The support page, as the customer-service button opens it.
      if (BrowserBridge* bridge = p.catalogue.bridge()) bridge->on_customer_service();
      if (p.front_end)
        p.front_end->quit(0);
      else
        p.platform.exit_process(0);
    });
  }

  void apply_builtin_patches(const Bytes& client, const StatusSetter& set_status) override {
    apply_client_patches(p_.updates, target_, client, set_status);
  }

  // Without an update key every copy may be installed.
  LauncherCheck check_launcher_copy(const Bytes& copy, const UpdateTask& task) override {
    return signature_check_ ? signature_check_(copy, task) : LauncherCheck{};
  }

  // A copy that is not installed is reported once per run, however many
  // launcher tasks the list holds.
  void launcher_refused(const std::string& reason) override {
    if (std::exchange(refused_shown_, true)) return;
    p_.dispatcher.post([&messages = p_.messages, reason] { messages.show_message(reason); });
  }

 private:
  const Peers p_;
  const UpdateTarget& target_;
  HttpClient http_;
  DownloadEngine downloads_;
  std::stop_token stop_;
  std::function<LauncherCheck(const Bytes&, const UpdateTask&)> signature_check_;
  bool refused_shown_ = false;
};

}  // namespace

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

  const LauncherUpdateHost::Peers peers{launcher.settings().net, launcher.platform(), launcher.clock(),
                                        launcher.dispatcher(),   launcher.updates(),  launcher.catalogue(),
                                        launcher.messages(),     launcher.front_end()};
  auto job = [peers, tasks = std::move(tasks), target, engine](UpdateView& view, std::stop_token stop) {
    LauncherUpdateHost host(peers, target, engine, stop);
    UpdateRunResult r = run_update_tasks(tasks, target, peers.platform, peers.clock, view, host, stop);
    if (r == UpdateRunResult::done || r == UpdateRunResult::launcher_kept) peers.updates.publish_tasks({});
    return r;
  };
  return window.open(std::move(job), std::move(on_closed));
}

}  // namespace quorvix
