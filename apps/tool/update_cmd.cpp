#include "update_cmd.hpp"

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "net/http.hpp"
#include "platform/system_platform.hpp"
#include "ui/texts.hpp"
#include "update/builtin_patches.hpp"
#include "update/download_engine.hpp"
#include "update/launcher_signature.hpp"
#include "update/manifest.hpp"
#include "update/signature.hpp"
#include "update/update_paths.hpp"
#include "update/update_worker.hpp"

namespace {

using namespace quorvix;

constexpr const char* kUpdateUsage =
    "usage: quorvix-tool update manifest\n"
    "       quorvix-tool update run --tasks TASKS.json --launcher-dir DIR --game-folder NAME --mode M\n"
    "                               [--engine aria2|stream|plain]\n"
    "       quorvix-tool update fetch URL --out FILE [--engine aria2|stream|plain]\n"
    "manifest: fetches files.json from the update host of the settings (https, then\n"
    "  http) and prints its eight values as JSON; prints {\"error\": \"0009\"|\"0010\"}\n"
    "  and exits 1 when it cannot be had.\n"
    "run: works through TASKS.json (an array of {kind, subdir, name, md5, url}, UTF-8)\n"
    "  with the launcher's update worker, one JSON line per step:\n"
    "  {\"task\", \"of\", \"status\", \"percent\", \"overall_px\", \"file_px\"}. A download\n"
    "  error prints {\"error\": code, \"message\": text, \"reason\": what failed and why}\n"
    "  and exits 3. Without --engine\n"
    "  the engine (aria2c) is used when present. The launcher replaced by a launcher\n"
    "  task is DIR/quorvix.exe.\n"
    "fetch: one download_file of URL into the folder of FILE, moved to FILE; prints\n"
    "  {\"bytes\": n, \"download_ms\": t} (t: download_file alone). A download error\n"
    "  prints {\"error\": code, \"message\": text, \"reason\": line} and exits 3.\n";

// Returns the exit code 2, so a caller can report the problem and leave in a single return
// statement.
int usage_error(const std::string& why) {
  std::cerr << "quorvix-tool update: " << why << "\n" << kUpdateUsage;
  return 2;
}

void print_line(const nlohmann::json& j) {
  // The replace handler puts a substitute character where a text is not valid UTF-8; the default
  // handler would throw and end the run.
  const std::string line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushed per line so that a program reading through a pipe sees a step when it happens, not
  // when the buffer fills.
  std::fflush(stdout);
}

int manifest(const AppSettings& settings) {
  HttpClient http(http_config(settings.net));
  auto m =
      fetch_update_manifest(http, manifest_addresses(settings.updates.update_host, settings.updates.update_http_port));
  if (!m) {
    // The code the launcher shows.
    print_line({{"error", manifest_error_code(m.error().kind)}});
    return 1;
  }
  nlohmann::ordered_json j;
  j["load_dll_md5"] = m->load_dll_md5;
  j["load_dll_downurl"] = m->load_dll_downurl;
  j["lumquorvix_dll_md5"] = m->lumquorvix_dll_md5;
  j["lumquorvix_dll_downurl"] = m->lumquorvix_dll_downurl;
  j["boxInterface_dll_md5"] = m->boxinterface_dll_md5;
  j["boxInterface_dll_downurl"] = m->boxinterface_dll_downurl;
  j["newgomclient_dat_md5"] = m->newgomclient_dat_md5;
  j["newgomclient_dat_downurl"] = m->newgomclient_dat_downurl;
  const std::string line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

// The task list file: UTF-8 JSON; texts become GBK as the launcher holds them.
std::optional<UpdateTaskList> read_tasks(const std::string& file, std::string& why) {
  auto text = read_file(path_from_utf8(file));
  if (!text) {
    why = "cannot read " + file;
    return std::nullopt;
  }
  // With exceptions off, a syntax error gives a discarded value, which is tested next together
  // with the array check.
  nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) {
    why = file + " is not a JSON array";
    return std::nullopt;
  }
  UpdateTaskList tasks;
  for (const auto& e : j) {
    if (!e.is_object()) {
      why = file + ": every task is an object";
      return std::nullopt;
    }
    // Gives the text of a key in GBK. A missing key or a value that is not a string becomes an
    // empty text, so an incomplete task still enters the list and leaves the numbering of later
    // ones unchanged.
    auto s = [&](const char* k) {
      auto it = e.find(k);
      return it != e.end() && it->is_string() ? utf8_to_gbk(it->get<std::string>()) : std::string{};
    };
    UpdateTask t;
    auto kind = e.find("kind");
    // A missing kind, or one such as "1" or 1.5 that is not a JSON integer, becomes -1.
    t.kind = kind != e.end() && kind->is_number_integer() ? kind->get<int>() : -1;
    t.subdir = s("subdir");
    t.name = s("name");
    t.md5 = s("md5");
    t.url = s("url");
    tasks.push_back(std::move(t));
  }
  return tasks;
}

// Turns the --engine word into a route. An empty word returns true without touching route, so the
// default of DownloadEngineSettings stands; an unknown word returns false and the callers report
// it.
bool route_from(const std::string& engine, DownloadRoute& route) {
  if (engine.empty()) return true;
  if (engine == "aria2")
    route = DownloadRoute::engine;
  else if (engine == "stream")
    route = DownloadRoute::stream;
  else if (engine == "plain")
    route = DownloadRoute::plain;
  else
    return false;
  return true;
}

DownloadEngineSettings engine_settings(const AppSettings& settings) {
  DownloadEngineSettings es;
  es.engine_program = settings.updates.engine_program;
  es.stall_ms = settings.updates.engine_stall_seconds * 1000;
  es.ca_file = settings.net.ca_file;
  return es;
}

// The error's code and text, and the line that says what failed and why.
int print_download_error(DownloadError error, const std::string& line_gbk) {
  nlohmann::ordered_json j;
  j["error"] = download_error_code(error);
  j["message"] = gbk_to_utf8(download_error_text(error));
  j["reason"] = gbk_to_utf8(line_gbk);
  print_line(j);
  return 3;
}

int fetch(int argc, char** argv, const AppSettings& settings) {
  std::string url, out, engine;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out" || a == "--engine") {
      if (i + 1 >= argc) return usage_error(a + " needs a value");
      (a == "--out" ? out : engine) = argv[++i];
    } else if (url.empty()) {
      url = a;
    } else {
      return usage_error("one URL only");
    }
  }
  if (url.empty() || out.empty()) return usage_error("fetch needs URL and --out FILE");
  DownloadEngineSettings es = engine_settings(settings);
  if (!route_from(engine, es.route)) return usage_error("--engine is aria2, stream or plain");
  SystemClock clock;
  auto platform = make_system_platform(settings.platform);
  HttpClient http(http_config(settings.net));
  DownloadEngine downloads(http, *platform, clock, es);
  const std::filesystem::path target = std::filesystem::absolute(path_from_utf8(out));
  const int64_t began = clock.now_ms();
  DownloadOutcome o = downloads.download_file(url, target.parent_path());
  const int64_t took = clock.now_ms() - began;
  if (o.error != DownloadError::none) return print_download_error(o.error, download_failure_line(url, o.failure));
  const int64_t bytes = o.file.size();
  if (!o.file.install(target)) {
    std::cerr << "quorvix-tool update: cannot write " << out << "\n";
    return 1;
  }
  nlohmann::ordered_json j;
  j["bytes"] = bytes;
  j["download_ms"] = took;  // download_file alone, without moving the file to FILE
  print_line(j);
  return 0;
}

// One run of the update worker for the tool: a JSON line for every change of
// the window's state, the failure kept for the exit, and as in the launcher, a
// mode-0 client's built-in patches go into the game folder and with an update
// public key a launcher copy needs its signature.
class ToolRun final : public UpdateView, public UpdateHost {
 public:
  ToolRun(const HttpClient& http, DownloadEngine& downloads, const UpdateTarget& target, const UpdateSettings& settings)
      : http_(http), downloads_(downloads), target_(target), settings_(settings) {
    if (!settings.update_public_key.empty())
      signature_check_ =
          signed_launcher_check(settings.update_public_key, signature_fetch_over(http),
                                VersionRule{std::string(launcher_build_version()), settings.allow_launcher_downgrade});
  }

  void show(const UpdateProgress& p) override {
    if (p == last_) return;
    last_ = p;
    nlohmann::ordered_json j;
    j["task"] = p.task;
    j["of"] = p.of;
    j["status"] = gbk_to_utf8(p.status);
    j["percent"] = p.percent;
    j["overall_px"] = p.overall_px;
    j["file_px"] = p.file_px;
    print_line(j);
  }
  void transfer(const TransferSample&) override {}

  HttpResult<int64_t> probe(const std::string& url) override { return http_.probe_content_length(url); }
  DownloadOutcome download(const std::string& url, const std::filesystem::path& folder,
                           const DownloadObserver& observer) override {
    downloads_.set_observer(observer);
    return downloads_.download_file(url, folder);
  }
  void download_failed(DownloadError error, const DownloadFailure& why, const std::string& what) override {
    failed = error;
    failed_line = download_failure_line(what, why);
  }
  void apply_builtin_patches(const Bytes& client, const StatusSetter& set_status) override {
    BuiltinPatchTarget where;
    where.game_dir = target_.launcher_dir / gbk_path(target_.game_folder);
    where.launcher_plugin_dir = target_.launcher_dir / "PlugIn";
    where.set_status = set_status;
    quorvix::apply_builtin_patches(client, where, patches_, nullptr, settings_.block_limits);
  }
  LauncherCheck check_launcher_copy(const Bytes& copy, const UpdateTask& task) override {
    return signature_check_ ? signature_check_(copy, task) : LauncherCheck{};
  }
  void launcher_refused(const std::string& reason) override {
    std::cerr << "quorvix-tool update: launcher copy not installed: " << gbk_to_utf8(reason) << "\n";
  }

  DownloadError failed = DownloadError::none;  // the download error that stopped the run
  std::string failed_line;

 private:
  const HttpClient& http_;
  DownloadEngine& downloads_;
  const UpdateTarget& target_;
  const UpdateSettings& settings_;
  std::function<LauncherCheck(const Bytes&, const UpdateTask&)> signature_check_;
  UpdateProgress last_;
  BuiltinPatchState patches_;
};

int run(int argc, char** argv, const AppSettings& settings) {
  std::string tasks_file, launcher_dir, game_folder, engine;
  int mode = -1;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage_error(a + " needs a value");
    const std::string v = argv[++i];
    if (a == "--tasks")
      tasks_file = v;
    else if (a == "--launcher-dir")
      launcher_dir = v;
    else if (a == "--game-folder")
      game_folder = v;
    else if (a == "--mode")
      mode = std::atoi(v.c_str());
    else if (a == "--engine")
      engine = v;
    else
      return usage_error("unknown option " + a);
  }
  if (tasks_file.empty() || launcher_dir.empty() || game_folder.empty() || mode < 0)
    return usage_error("--tasks, --launcher-dir, --game-folder and --mode are required");
  const std::string folder_gbk = utf8_to_gbk(game_folder);
  if (folder_gbk.find_first_of("\\/") != std::string::npos || !relative_path_is_safe(folder_gbk) || folder_gbk == ".")
    return usage_error("--game-folder must be one plain folder name");
  DownloadEngineSettings es = engine_settings(settings);
  if (!route_from(engine, es.route)) return usage_error("--engine is aria2, stream or plain");
  std::string why;
  auto tasks = read_tasks(tasks_file, why);
  if (!tasks) {
    std::cerr << "quorvix-tool update: " << why << "\n";
    return 2;
  }

  SystemClock clock;
  auto platform = make_system_platform(settings.platform);
  HttpClient http(http_config(settings.net));
  DownloadEngine downloads(http, *platform, clock, es);
  UpdateTarget target;
  // Absolute before anything is joined to it: the engine runs in its own folder.
  std::error_code ec;
  target.launcher_dir = std::filesystem::absolute(path_from_utf8(launcher_dir), ec);
  if (ec) return usage_error("--launcher-dir: " + ec.message());
  target.game_folder = folder_gbk;
  target.mode = mode;
  target.executable = target.launcher_dir / "quorvix.exe";
  target.launcher_start_check_ms = settings.updates.launcher_start_check_seconds * 1000;
  target.archive_limits = settings.updates.archive_limits;

  ToolRun tool(http, downloads, target, settings.updates);
  run_update_tasks(*tasks, target, *platform, clock, tool, tool);
  if (tool.failed != DownloadError::none) return print_download_error(tool.failed, tool.failed_line);
  return 0;
}

}  // namespace

int run_update_command(int argc, char** argv, const AppSettings& settings) {
  // Looks through the whole command line first, so --help wins even where an option's value would
  // stand, as in "run --tasks --help", and gives exit code 0.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::cout << kUpdateUsage;
      return 0;
    }
  if (argc < 2) return usage_error("say manifest or run");
  const std::string sub = argv[1];
  if (sub == "manifest") return argc == 2 ? manifest(settings) : usage_error("manifest takes no arguments");
  if (sub == "run") return run(argc, argv, settings);
  if (sub == "fetch") return fetch(argc, argv, settings);
  return usage_error("unknown subcommand " + sub);
}
