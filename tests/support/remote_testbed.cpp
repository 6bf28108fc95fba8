/*
 * Starts a testbed in its own process from a JSON scenario and reads back what it recorded. A
 * shared folder links the two: the constructor writes the scenario, runs the start script and
 * loads the ports file, in that order, and sets `error_` if a step fails. The recorder reads the
 * record file anew for its queries, so they see what the testbed has added since.
 */
#include "support/remote_testbed.hpp"

#include <cstdlib>
#include <thread>

#include "base/files.hpp"
#include "support/linux_program.hpp"

namespace quorvix::test {

namespace fs = std::filesystem;

namespace {

ProgramRun daemon(const std::vector<std::string>& args) {
  std::vector<std::string> all{"/bin/bash", QUORVIX_SOURCE_DIR "/scripts/testbed-daemon.sh"};
  all.insert(all.end(), args.begin(), args.end());
  return run_linux_program(all);
}

}  // namespace

std::vector<testbed::RecordedRequest> RemoteRecorder::all() const {
  std::vector<testbed::RecordedRequest> out;
  auto text = read_file(file_);
  if (!text) return out;
  // Only whole lines: the testbed may be appending the last one right now.
  size_t start = 0;
  for (size_t end = text->find('\n'); end != std::string::npos; end = text->find('\n', start)) {
    // Given "A\nB\nC", A and B are looked at and C waits for its newline. A line that does not
    // parse is left out.
    if (auto r = testbed::from_json_line(std::string_view(*text).substr(start, end - start))) out.push_back(*r);
    start = end + 1;
  }
  return out;
}

std::vector<testbed::RecordedRequest> RemoteRecorder::requests() const {
  auto out = all();
  // With `skip_` at 3, five records give the last two. The min keeps the range valid when fewer
  // records can be read than were skipped.
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(skip_, out.size())));
  return out;
}

std::optional<testbed::RecordedRequest> RemoteRecorder::last(std::string_view path) const {
  auto got = requests();
  // Searched from the newest backwards; an empty `path` matches any request.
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
  // Only the count is remembered, as the file itself belongs to the testbed, which may still be
  // appending to it.
  skip_ = all().size();
}

// Delegating lets the folder be made once and both of its names be used.
RemoteTestbed::RemoteTestbed(const nlohmann::json& scenario) : RemoteTestbed(scenario, make_shared_dir("testbed")) {}

// `recorder_` is built from `dir_`, so `dir_` must be declared before it in the class.
RemoteTestbed::RemoteTestbed(const nlohmann::json& scenario, const SharedDir& dir)
    : dir_(dir.native), unix_dir_(dir.unix), recorder_(dir_ / "requests.jsonl") {
  const char* testbed = std::getenv("QUORVIX_LINUX_TESTBED");
  if (testbed == nullptr || *testbed == '\0') {
    error_ = "QUORVIX_LINUX_TESTBED names no testbed";
    return;
  }
  if (!write_file_atomic(dir_ / "scenario.json", scenario.dump())) {
    error_ = "cannot write " + (dir_ / "scenario.json").string();
    return;
  }
  // The script gets the Linux names of the folder and the scenario, since a drive path means
  // nothing on that side.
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
  // With exceptions off, a broken file gives a discarded value, which is not an object and so ends
  // in `error_`.
  ports_ = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!ports_.is_object()) error_ = "the testbed's ports file is not JSON";
#ifdef _WIN32
  if (ports_.contains("ca_file")) ports_["ca_file"] = "Z:" + ports_["ca_file"].get<std::string>();
#endif
}

RemoteTestbed::~RemoteTestbed() {
  // Also runs when the constructor returned early, since an object with `error_` set is still
  // fully constructed.
  daemon({"stop", unix_dir_});
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace quorvix::test
