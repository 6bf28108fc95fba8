#include "support/remote_testbed.hpp"

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "base/files.hpp"
#include "support/run_program.hpp"

namespace quorvix::test {

namespace fs = std::filesystem;

namespace {

// Folders live in the build tree, a path both systems can name: wine shows the
// Unix root as drive Z:.
std::string unix_to_native(const std::string& unix_path) {
#ifdef _WIN32
  return "Z:" + unix_path;
#else
  return unix_path;
#endif
}

std::string unique_name() {
  static std::atomic<int> counter{0};
  std::random_device random;
  return "testbed-" + std::to_string(random()) + "-" + std::to_string(counter++);
}

// The script and the testbed are Linux programs; bash runs the script on either side.
ProgramRun daemon(const std::vector<std::string>& args) {
  std::vector<std::string> all{QUORVIX_SOURCE_DIR "/scripts/testbed-daemon.sh"};
  all.insert(all.end(), args.begin(), args.end());
  return run_program("/bin/bash", all, "", std::chrono::seconds(30));
}

}  // namespace

std::vector<testbed::RecordedRequest> RemoteRecorder::all() const {
  std::vector<testbed::RecordedRequest> out;
  auto text = read_file(file_);
  if (!text) return out;
  // Only whole lines: the testbed may be appending the last one right now.
  size_t start = 0;
  for (size_t end = text->find('\n'); end != std::string::npos; end = text->find('\n', start)) {
    if (auto r = testbed::from_json_line(std::string_view(*text).substr(start, end - start))) out.push_back(*r);
    start = end + 1;
  }
  return out;
}

std::vector<testbed::RecordedRequest> RemoteRecorder::requests() const {
  auto out = all();
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(skip_, out.size())));
  return out;
}

std::optional<testbed::RecordedRequest> RemoteRecorder::last(std::string_view path) const {
  auto got = requests();
  for (auto it = got.rbegin(); it != got.rend(); ++it)
    if (path.empty() || it->path() == path) return *it;
  return std::nullopt;
}

bool RemoteRecorder::wait_for(size_t n, int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    if (size() >= n) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void RemoteRecorder::clear() {
  skip_ = all().size();
}

RemoteTestbed::RemoteTestbed(const nlohmann::json& scenario)
    : unix_dir_(std::string(QUORVIX_BIN_DIR "/../testbed-runs/") + unique_name()),
      recorder_(unix_to_native(unix_dir_) + "/requests.jsonl") {
  dir_ = unix_to_native(unix_dir_);
  const char* testbed = std::getenv("QUORVIX_LINUX_TESTBED");
  if (testbed == nullptr || *testbed == '\0') {
    error_ = "QUORVIX_LINUX_TESTBED names no testbed";
    return;
  }
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (!write_file_atomic(dir_ / "scenario.json", scenario.dump())) {
    error_ = "cannot write " + (dir_ / "scenario.json").string();
    return;
  }
  ProgramRun started = daemon({"start", unix_dir_, testbed, unix_dir_ + "/scenario.json"});
  if (started.exit_code != 0) {
    error_ = "the testbed did not start: " + started.err;
    return;
  }
  auto text = read_file(dir_ / "ports.json");
  if (!text) {
    error_ = "the testbed wrote no ports file";
    return;
  }
  ports_ = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!ports_.is_object()) error_ = "the testbed's ports file is not JSON";
  if (ports_.contains("ca_file")) ports_["ca_file"] = unix_to_native(ports_["ca_file"].get<std::string>());
}

RemoteTestbed::~RemoteTestbed() {
  daemon({"stop", unix_dir_});
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace quorvix::test
