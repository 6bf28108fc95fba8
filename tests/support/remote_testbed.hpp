#pragma once
// The Linux testbed run as a process of its own, for test programs that cannot run
// it in-process: the Windows builds under wine, which start Linux programs as wine
// does any program. Each RemoteTestbed starts one testbed with the scenario it is
// given, through scripts/testbed-daemon.sh, and stops it when it goes; the requests
// the testbed records reach the test through a file of JSON lines.
//   QUORVIX_LINUX_TESTBED   the Linux quorvix-testbed (set by CTest)
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "recorded_request.hpp"
#include "support/linux_program.hpp"

namespace quorvix::test {

// The same questions as the in-process testbed::Recorder, asked of the file.
class RemoteRecorder {
 public:
  explicit RemoteRecorder(std::filesystem::path file) : file_(std::move(file)) {}
  // Since the last clear(), in the order received.
  std::vector<testbed::RecordedRequest> requests() const;
  std::optional<testbed::RecordedRequest> last(std::string_view path = {}) const;
  size_t size() const { return requests().size(); }
  // Waits (bounded, in real time: the requests come from another process) until at
  // least n requests are recorded.
  bool wait_for(size_t n, int timeout_ms) const;
  void clear();

 private:
  std::vector<testbed::RecordedRequest> all() const;

  std::filesystem::path file_;
  size_t skip_ = 0;
};

class RemoteTestbed {
 public:
  explicit RemoteTestbed(const nlohmann::json& scenario);
  ~RemoteTestbed();
  RemoteTestbed(const RemoteTestbed&) = delete;
  RemoteTestbed& operator=(const RemoteTestbed&) = delete;

  // "" when it started; else why not (the testbed's log among it).
  const std::string& error() const { return error_; }
  // {"ca_file": "...", "<service>": {"http": port, ...}, ...}; ca_file is readable here.
  const nlohmann::json& ports() const { return ports_; }
  RemoteRecorder& recorder() { return recorder_; }
  // A folder of this test's own, removed with it.
  const std::filesystem::path& dir() const { return dir_; }

 private:
  RemoteTestbed(const nlohmann::json& scenario, const SharedDir& dir);

  std::filesystem::path dir_;  // as this program names it
  std::string unix_dir_;       // as the Linux testbed names it
  std::string error_;
  nlohmann::json ports_;
  RemoteRecorder recorder_;
};

}  // namespace quorvix::test
