#include "launch/launch_pipeline.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/diag_log.hpp"
#include "base/digest.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "base/profile.hpp"
#include "base/text.hpp"
#include "launch/display_settings.hpp"
#include "launch/game_folder.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"
#include "update/manifest.hpp"

namespace quorvix {
namespace {

using ui::Text;
constexpr int kStatusLaunched = 8;
constexpr const char* kProgressBar = ui::main_controls::kProgressBar;

// Launch steps and their codes; never the start data (it names the player's server and account).
void log_launch(const std::string& what) {
  if (diag_log_enabled()) diag_log("launch", what);
}

}  // namespace

std::string launch_code_text(LaunchCode code) {
  switch (code) {
    case LaunchCode::none:
      return {};
    case LaunchCode::bad_game_id:
      return ui::text(Text::launch_code_bad_game_id);
    case LaunchCode::mode0_client_missing:
      return ui::text(Text::launch_code_mode0_client_missing);
    case LaunchCode::mode0_load_dll_missing:
      return ui::text(Text::launch_code_mode0_load_dll_missing);
    case LaunchCode::mode1_hook_dll_missing:
      return ui::text(Text::launch_code_mode1_hook_dll_missing);
    case LaunchCode::mode1_client_missing:
      return ui::text(Text::launch_code_mode1_client_missing);
    case LaunchCode::mode2_interface_missing:
      return ui::text(Text::launch_code_mode2_interface_missing);
    case LaunchCode::mode2_client_data_missing:
      return ui::text(Text::launch_code_mode2_client_data_missing);
    case LaunchCode::no_manifest:
      return manifest_error_code(ManifestErrorKind::unreachable);
    case LaunchCode::manifest_incomplete:
      return manifest_error_code(ManifestErrorKind::incomplete);
  }
  return {};
}

LaunchPipeline::LaunchPipeline(LaunchNeeds needs) : n_(std::move(needs)) {}

LaunchPipeline::~LaunchPipeline() {
  n_.timers.stop(unpack_timer_);
}

std::filesystem::path LaunchPipeline::game_dir() const {
  return gbk_path(n_.launcher_dir) / gbk_path(game_.folder);
}

std::filesystem::path LaunchPipeline::modules_dir() const {
  return gbk_path(n_.launcher_dir) / "Modules";
}

void LaunchPipeline::after(int64_t ms, std::function<void()> fn) {
  n_.timers.start_once(ms, life_.guard(std::move(fn)));
}

int LaunchPipeline::run(const std::filesystem::path& program, const std::vector<std::string>& args) {
  const auto dir = game_dir();
  int pid = n_.platform.start_process(program, args, dir);
  if (pid == 0) pid = n_.platform.start_process(program, args, dir);
  return pid;
}

void LaunchPipeline::start_game() {
  if (running_) return;  // a launch is under way: the click changes nothing
  if (attempts_ >= 3) {
    report();
    return;
  }
  game_ = n_.inputs.current_game();
  // Only a plain folder name is joined under the launcher's folder; the
  // selection never makes another one current, so this refuses quietly.
  if (!is_plain_folder_name(game_.folder)) return;
  server_ = n_.inputs.chosen_server();
  ++attempts_;
  running_ = true;
  log_launch("attempt " + std::to_string(attempts_) + ": game " + game_.id + ", mode " + std::to_string(game_.m2));
  common_steps();
}

void LaunchPipeline::fail_launch(LaunchCode code) {
  error_ = code;
  running_ = false;
  log_launch("failed with code " + launch_code_text(code));
  start_game();
}

// The player cancelled the update window: this launch ends here, neither
// failed nor retried, and the next click starts afresh.
void LaunchPipeline::cancelled() {
  log_launch("cancelled in the update window");
  attempts_ = 0;
  finish();
}

void LaunchPipeline::report() {
  log_launch("failure reported to the player");
  attempts_ = 0;
  n_.view.message_box(ui::text(Text::launch_failed) + launch_code_text(error_));
  const auto game = n_.inputs.current_game();
  const auto server = n_.inputs.chosen_server();
  std::string page;
  if (!game.support_url.empty() && ascii_upper(game.support_url) != "NULL")
    page = game.support_url;
  else if (!server.service_url.empty())
    page = server.service_url;
  if (!page.empty()) n_.platform.open_address(gbk_to_utf8(page));
}

void LaunchPipeline::common_steps() {
  n_.updates.clear_tasks();
  const auto g = game_dir();
  const auto m = modules_dir();
  for (const auto& dir : {g, m, g / "Data", g / "Map", g / "Wav"}) n_.platform.create_directory(dir);
  if (c_atoi(game_.id) < 1) {
    n_.platform.delete_file(g / "Client.exe");
    fail_launch(LaunchCode::bad_game_id);
    return;
  }
  if (!game_.id.empty() && !n_.inputs.is_recent(game_.id)) n_.inputs.add_recent(game_.id);
  n_.updates.fetch_manifest(life_.guard([this](const ManifestOutcome& manifest) {
    if (manifest.failure != LaunchCode::none) {
      fail_launch(manifest.failure);
      return;
    }
    mode_steps(manifest);
  }));
}

// Queues the client download from game_.data. Mode 2 alone passes true, which fixes the target to
// Client.exe in the game's folder; otherwise subdir and name keep the defaults of UpdateTask.
void LaunchPipeline::client_task(bool named) {
  UpdateTask t;
  t.kind = static_cast<int>(UpdateKind::client_program);
  t.url = game_.data;
  if (named) {
    t.subdir = game_.folder;
    t.name = "Client.exe";
  }
  n_.updates.add_task(std::move(t));
}

void LaunchPipeline::mode_steps(const ManifestOutcome& manifest) {
  switch (game_.m2) {
    case 0:
      mode0_begin(manifest);
      return;
    case 1:
      n_.updates.add_component_tasks(1);
      client_task(false);
      n_.updates.open_update_window([this] { mode1_after_update(); }, [this] { cancelled(); });
      return;
    case 2:
      n_.updates.add_component_tasks(2);
      client_task(true);
      n_.updates.open_update_window([this] { mode2_after_update(); }, [this] { cancelled(); });
      return;
    case 3:
      client_task(false);
      n_.updates.open_update_window([this] { mode3_after_update(); }, [this] { cancelled(); });
      return;
    default:
      finish();  // no launch for this mode
      return;
  }
}

StartInputs LaunchPipeline::start_inputs(const ClientPatchData* patch) const {
  const DisplayChoice display = display_choice(n_.main);
  StartInputs in;
  in.server_name = server_.server_name;
  in.login_host = server_.login_host;
  in.login_port = server_.login_port;
  in.server_second_host = server_.server_second_host;
  in.server_second_port = server_.server_second_port;
  in.game_folder = game_.folder;
  in.launcher_dir = n_.launcher_dir;
  in.window_handle = n_.view.window_handle();
  in.resolution = display.resolution;
  in.window_mode = display.window_mode;
  in.use_own_key = server_.use_own_key;
  in.item_colour_1 = server_.item_colour_1;
  in.item_colour_2 = server_.item_colour_2;
  in.game_serverlist = game_.serverlist;
  in.game_serverlist2 = game_.serverlist2;
  if (patch) in.patch = patch->start;
  return in;
}

// ---- Mode 1: the hook-library client with the encoded argument text ----------

void LaunchPipeline::mode1_after_update() {
  const auto g = game_dir();
  const auto m = modules_dir();
  if (!n_.platform.exists(m / "lumquorvix.dll")) return fail_launch(LaunchCode::mode1_hook_dll_missing);
  if (!n_.platform.exists(g / "Client.exe")) return fail_launch(LaunchCode::mode1_client_missing);
  n_.platform.copy_file(m / "lumquorvix.dll", g / "lumquorvix.dll");
  write_display_settings(n_.platform, g / kClientSettingsFile, display_choice(n_.main));
  const std::string argument = start_argument_text(start_inputs(nullptr));
  n_.view.minimise_main_window();
  after(kStartDelayMs, [this, argument] {
    // The text is one argument: the client reads it whole, as it would the
    // double-quoted text of a Windows command line.
    const int pid = run(game_dir() / "Client.exe", {argument});
    log_launch("mode 1 client started, process " + std::to_string(pid));
    n_.watch.set_period(kWatchPeriodMs);
    attempts_ = 0;
    n_.login.set_login_state(false, false);
    n_.view.show_status(kStatusLaunched);
    finish();
  });
}

// ---- Mode 2: the game-interface library and the start record ----------------

void LaunchPipeline::mode2_after_update() {
  const auto g = game_dir();
  const auto m = modules_dir();
  if (!n_.platform.exists(m / "BoxInterface.dll")) return fail_launch(LaunchCode::mode2_interface_missing);
  if (!n_.platform.exists(m / "newGomClient.dat")) return fail_launch(LaunchCode::mode2_client_data_missing);
  n_.platform.copy_file(m / "newGomClient.dat", g / "Client.dat");
  n_.platform.copy_file(m / "BoxInterface.dll", g / "BoxInterface.dll");
  write_display_settings(n_.platform, g / kClientSettingsFile, display_choice(n_.main));

  const std::string dir = n_.launcher_dir + game_.folder + "\\";
  const int64_t handle = n_.game_interface.init_game(server_.client_key, dir, dir + "Client.exe", dir + "Client.dat",
                                                     n_.view.window_handle(), n_.launcher_pid);
  log_launch(handle == 0 ? "InitGame failed" : "InitGame succeeded");
  if (handle == 0) {
    n_.view.show_message(ui::text(Text::init_game_failed));
    finish();  // no retry; the attempt still counts
    return;
  }

  n_.main.set_visible(kProgressBar, true);
  unpack_done_->store(false);
  // The library calls from its own thread: the guard is made here, on the UI
  // thread, and only the posted closure touches the pipeline.
  auto show_progress = life_.guard([this](int percent) {
    const auto* bar = n_.main.control(kProgressBar);
    n_.main.set_text(std::string(ui::kMainProgressLabel),
                     std::to_string(percent) + ui::text(Text::progress_percent_suffix));
    auto fill = n_.main.control(std::string(ui::kMainProgressFill))->rect;
    fill.w = std::max(0, static_cast<int>(bar->rect.w / 100.0 * percent) - 2);
    n_.main.set_rect(std::string(ui::kMainProgressFill), fill);
  });
  auto progress = [&dispatcher = n_.dispatcher, show_progress](int percent) {
    dispatcher.post([show_progress, percent]() mutable { show_progress(percent); });
  };
  n_.game_interface.unpack_game(
      handle, [done = unpack_done_] { done->store(true); }, progress);
  unpack_timer_ = n_.timers.start(kUnpackPollMs, [this, handle] {
    if (!unpack_done_->load()) return;
    n_.timers.stop(unpack_timer_);
    unpack_timer_ = 0;
    n_.main.set_visible(kProgressBar, false);
    mode2_after_unpack(handle);
  });
}

void LaunchPipeline::mode2_after_unpack(int64_t handle) {
  const auto record = start_record(start_inputs(nullptr));
  if (!record) {
    // The record cannot carry the server's ports: the launcher ends here.
    n_.view.message_box(start_record_error_text(record.error()));
    finish();
    n_.view.end_process();
    return;
  }
  auto on_started = life_.guard([this] {
    n_.login.disconnect_login_server();
    n_.view.minimise_main_window();
    n_.login.set_login_state(false, false);
    n_.view.show_status(kStatusLaunched);
  });
  auto started = [&dispatcher = n_.dispatcher, on_started] { dispatcher.post(on_started); };
  const int result = n_.game_interface.start_game(handle, *record, started, kStartTimeoutMs);
  log_launch("StartGame returned " + std::to_string(result));
  finish();
  if (result >= 0) {
    attempts_ = 0;
    n_.watch.set_period(kWatchPeriodMs);
    return;
  }
  static constexpr Text kRefusals[] = {Text::start_game_bad_arguments, Text::start_game_too_many_clients,
                                       Text::start_game_max_clients, Text::start_game_internal_error};
  if (result >= -4) n_.view.show_message(ui::text(kRefusals[-result - 1]));
}

// ---- Mode 3: a plain client without launcher data ---------------------------

void LaunchPipeline::mode3_after_update() {
  const auto g = game_dir();
  prepare_client_folders(n_.platform, g);
  const auto program = g / "Client.exe";
  const int pid = n_.platform.start_process(program, {}, g);
  log_launch("mode 3 client started, process " + std::to_string(pid));
  game_program_path_ = program;
  n_.view.minimise_main_window();
  n_.watch.set_period(kWatchPeriodMs);
  attempts_ = 0;
  finish();
  after(kShortcutDelayMs, [this, program] { delete_desktop_shortcut_to(n_.platform, program); });
}

// ---- Mode 0: the configured client with "Client.lib" -------------------------

void LaunchPipeline::mode0_begin(const ManifestOutcome& manifest) {
  const auto load_dll = modules_dir() / "Load.dll";
  const auto digest = md5_file_hex(load_dll);
  if (digest && !manifest.load_dll_md5.empty() && iequals_ascii(*digest, manifest.load_dll_md5))
    n_.platform.copy_file(load_dll, game_dir() / "Load.dll");
  else
    n_.updates.add_component_tasks(0);
  client_task(false);
  n_.updates.open_update_window([this] { mode0_after_update(); }, [this] { cancelled(); });
}

void LaunchPipeline::mode0_after_update() {
  const auto g = game_dir();
  const auto m = modules_dir();
  if (!n_.platform.exists(g / "Client.exe")) return fail_launch(LaunchCode::mode0_client_missing);
  if (!n_.platform.exists(m / "Load.dll")) return fail_launch(LaunchCode::mode0_load_dll_missing);
  n_.platform.copy_file(m / "Load.dll", g / "Load.dll");
  // The files the copy carries for this client; one it does not carry comes
  // from the fallback folder. Without "Client.dat", the program it runs, the
  // client cannot start: say which files are missing before the window is
  // minimised or the client data written. The picture and the library are the
  // client's to do without, as they always were.
  const auto fallback = n_.settings.carried_client_dir.empty() ? gbk_path(n_.launcher_dir) / "Client"
                                                               : path_from_utf8(n_.settings.carried_client_dir);
  std::string missing;
  for (const std::string& name : carried_file_names()) {
    if (!n_.settings.carried.carries(name) && !n_.platform.exists(fallback / name))
      missing += (missing.empty() ? "" : ", ") + name;
  }
  if (!missing.empty()) log_launch("mode 0 client files missing: " + missing);
  if (!n_.settings.carried.carries("Client.dat") && !n_.platform.exists(fallback / "Client.dat")) {
    n_.view.show_message(ui::text(Text::carried_files_missing_prefix) + missing +
                         ui::text(Text::carried_files_missing_suffix));
    finish();
    return;
  }
  n_.view.minimise_main_window();
  n_.login.disconnect_login_server();
  n_.login.set_login_state(false, false);
  n_.view.show_status(kStatusLaunched);

  n_.platform.create_directory(g / "Data");
  const ClientPatchData patch = n_.inputs.patch_data();
  const DisplayChoice display = display_choice(n_.main);
  if (is_plain_folder_name(patch.settings_file)) {
    const auto file = g / gbk_path(patch.settings_file);
    std::string text = n_.platform.read_file(file).value_or(std::string());
    const std::pair<std::string, std::string> values[] = {
        {"WindowMode", std::to_string(display.window_mode)},
        {"ScreenMode", std::to_string(display.screen_mode)},
        {"BitCount", patch.bit_count},
        {"Hardware", patch.hardware},
        {"VSync", patch.vsync},
        {"Caption", server_.caption},
        {utf8_to_gbk("兼容模式"), patch.compatibility ? "1" : "0"},
    };
    for (const auto& [key, value] : values) text = profile_set(text, kClientSettingsSection, key, value);
    n_.platform.write_file(file, text);  // a failed write is not reported
  }

  StartInputs in = start_inputs(&patch);
  int running_clients = 0;
  if (package_counts_clients(patch.start))
    running_clients = n_.platform.count_windows_titled(list_signature(in.game_serverlist, in.game_serverlist2));
  n_.platform.write_file(g / "Client.lib", client_package(in, running_clients, n_.settings.package_key));

  const std::pair<const char*, std::filesystem::path> files[] = {
      {"progress.bmp", g / "Data" / "progress.bmp"},
      {"D3DX81ab.dll", g / "D3DX81ab.dll"},
      {"Client.dat", g / "Client.dat"},
  };
  for (const auto& [name, to] : files) {
    if (auto bytes = n_.settings.carried.bytes(name)) {
      n_.platform.write_file(to, *bytes);
    } else {
      n_.platform.copy_file(fallback / name, to);
    }
  }
  // "Client.dat" is the program the launch runs: written from the carried bytes
  // it is a new file, which a native client can run only when it may be executed.
  std::error_code ec;
  std::filesystem::permissions(
      g / "Client.dat",
      std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::add, ec);

  after(kStartDelayMs, [this] {
    attempts_ = 0;
    const int pid = run(game_dir() / "Client.dat", {n_.settings.client_start_argument});
    log_launch("mode 0 client started, process " + std::to_string(pid));
    n_.watch.set_period(kWatchPeriodMs);
    finish();
  });
}

}  // namespace quorvix
