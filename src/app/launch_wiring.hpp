#pragma once
// The launch's ports bound to the real subsystems: the update flow (task list,
// manifest, update window), the game-interface library, the launcher's windows,
// the login link, what a launch reads when it begins, and the server list and
// look-ups of a game selection.
//
// Threads: every member runs on the UI thread; the manifest and the announced
// size are fetched on workers of their own and handed back through the
// dispatcher.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/life_token.hpp"
#include "base/worker.hpp"
#include "launch/game_selection.hpp"
#include "launch/launch_pipeline.hpp"
#include "launch/launch_ports.hpp"
#include "ui/events.hpp"
#include "ui/message_window.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

class BoxInterface;
class CatalogueServices;
class HttpClient;
class ListRetrieval;
class LocalDb;
class LoginLink;
class ServerTree;
class UpdateServices;
class UpdateWindowOpener;

class AppLaunchUpdateFlow final : public LaunchUpdateFlow {
 public:
  // `http` and `dispatcher` must outlive this object (the manifest's worker uses them).
  AppLaunchUpdateFlow(UpdateServices& updates, UpdateWindowOpener& window, const CatalogueService& catalogue,
                      const HttpClient& http, Dispatcher& dispatcher, std::filesystem::path launcher_dir)
      : updates_(updates),
        window_(window),
        catalogue_(catalogue),
        http_(http),
        dispatcher_(dispatcher),
        launcher_dir_(std::move(launcher_dir)) {}
  AppLaunchUpdateFlow(const AppLaunchUpdateFlow&) = delete;
  AppLaunchUpdateFlow& operator=(const AppLaunchUpdateFlow&) = delete;

  void clear_tasks() override;
  void add_task(UpdateTask task) override;
  // The component tasks come from the last manifest fetched; before the first
  // fetch there is none and nothing is added.
  void add_component_tasks(int mode) override;
  void fetch_manifest(std::function<void(ManifestOutcome)> done) override;
  // A run that ended in a download error does not continue: the process is
  // already being ended with the error's message. A cancelled run continues
  // with `on_cancelled`.
  void open_update_window(std::function<void()> on_closed, std::function<void()> on_cancelled) override;

 private:
  UpdateServices& updates_;
  UpdateWindowOpener& window_;
  const CatalogueService& catalogue_;
  const HttpClient& http_;
  Dispatcher& dispatcher_;
  const std::filesystem::path launcher_dir_;
  std::shared_ptr<const struct UpdateManifest> manifest_;
  SupersedingWorker manifest_worker_;
  LifeToken life_;
};

// GameInterface over the loaded library: a missing library or export reads as
// the library's own failure (InitGame 0; StartGame -4 when the calls are
// missing, -5, which shows nothing of its own, when the call fails), so the
// launch takes its error path instead of calling through an empty address.
class LibraryGameInterface final : public GameInterface {
 public:
  explicit LibraryGameInterface(BoxInterface& box) : box_(box) {}

  int64_t init_game(const std::string& client_key, const std::string& game_dir, const std::string& client_exe,
                    const std::string& client_dat, uint32_t window, unsigned long launcher_pid) override;
  void unpack_game(int64_t handle, std::function<void()> on_done, std::function<void(int)> on_progress) override;
  int start_game(int64_t handle, const std::string& record, std::function<void()> on_started, int timeout_ms) override;

 private:
  BoxInterface& box_;
};

// The main window, the message window and the front end (absent in headless runs).
class AppLaunchView final : public LaunchView {
 public:
  // `main_window_id` is the main window's native id as its set-up keeps it.
  AppLaunchView(ui::WindowSet& windows, ui::MessageWindow& messages, ui::FrontEnd* front_end,
                const std::atomic<uint32_t>& main_window_id)
      : windows_(windows), messages_(messages), front_end_(front_end), main_window_id_(main_window_id) {}
  void show_status(int state) override;
  void minimise_main_window() override;
  void message_box(const std::string& text) override;
  void show_message(const std::string& text) override;
  void end_process() override;
  uint32_t window_handle() override;

 private:
  ui::WindowSet& windows_;
  ui::MessageWindow& messages_;
  ui::FrontEnd* const front_end_;
  const std::atomic<uint32_t>& main_window_id_;
};

class AppLoginControl final : public LoginControl {
 public:
  explicit AppLoginControl(LoginLink& link) : link_(link) {}
  void disconnect_login_server() override;
  void set_login_state(bool connected, bool report_failure) override;

 private:
  LoginLink& link_;
};

// The current game of the catalogue, the server chosen in the tree and its
// list's values, the patch data the last client update stored, the recent games
// of the local database.
class AppLaunchInputs final : public LaunchInputs {
 public:
  AppLaunchInputs(const CatalogueService& catalogue, LocalDb& local_db, ServerTree& tree, LoginLink& link,
                  const UpdateServices& updates, const ui::WindowModel& main)
      : catalogue_(catalogue), local_db_(local_db), tree_(tree), link_(link), updates_(updates), main_(main) {}
  LaunchGame current_game() override;
  LaunchServer chosen_server() override;
  ClientPatchData patch_data() override;
  bool is_recent(const std::string& id) override;
  void add_recent(const std::string& id) override;

 private:
  const CatalogueService& catalogue_;
  LocalDb& local_db_;
  ServerTree& tree_;
  LoginLink& link_;
  const UpdateServices& updates_;
  const ui::WindowModel& main_;
};

class AppSelectionLists final : public SelectionLists {
 public:
  AppSelectionLists(ServerTree& tree, ListRetrieval& retrieval, const CatalogueService& catalogue)
      : tree_(tree), retrieval_(retrieval), catalogue_(catalogue) {}
  void begin_new_selection() override;
  void fetch_server_list() override;
  bool list_arrived() override;
  void resume_refresh() override;

 private:
  ServerTree& tree_;
  ListRetrieval& retrieval_;
  const CatalogueService& catalogue_;
};

class AppSelectionLookups final : public SelectionLookups {
 public:
  // `http` and `dispatcher` must outlive this object (the probe's worker uses them).
  AppSelectionLookups(LocalDb& local_db, const HttpClient& http, Dispatcher& dispatcher)
      : local_db_(local_db), http_(http), dispatcher_(dispatcher) {}
  bool is_favourite(const std::string& game_id) override;
  // A newer probe supersedes the one before, which then delivers nothing.
  void probe_content_length(const std::string& url, std::function<void(int64_t)> done) override;

 private:
  LocalDb& local_db_;
  const HttpClient& http_;
  Dispatcher& dispatcher_;
  SupersedingWorker probe_worker_;
  LifeToken life_;
};

}  // namespace quorvix
