/*
 * Drives list and login servers that run in another process. start() describes the service as a
 * JSON scenario, and requests, frames and connection counts are worked out from the testbed's
 * records on each call, with nothing cached here. Commands to the login server go the other way,
 * as lines in a control file, each answered by a `done` record. Without a running testbed, ports
 * and counts are 0 and lists are empty.
 */
#include "support/remote_peers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/cipher.hpp"
#include "base/packed.hpp"
#include "base/text.hpp"

namespace quorvix::test {

namespace {

// Bounded real-time polling: the peer runs in another process.
template <class Pred>
bool poll_until(Pred pred, int timeout_ms) {
  // The condition is tested before the deadline, so it gets at least one try even with a timeout
  // of 0.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

uint16_t tcp_port(const std::unique_ptr<RemoteTestbed>& bed, const char* service) {
  if (!bed || !bed->ports().contains(service)) return 0;
  return static_cast<uint16_t>(bed->ports()[service].value("tcp", 0));
}

// Starts a testbed and keeps it only when it came up.
bool start_bed(std::unique_ptr<RemoteTestbed>& bed, const nlohmann::json& scenario) {
  bed = std::make_unique<RemoteTestbed>(scenario);
  if (bed->error().empty()) return true;
  ADD_FAILURE() << "testbed: " << bed->error();
  // A null pointer is how the other methods recognise that nothing is running.
  bed.reset();
  return false;
}

}  // namespace

bool RemoteListService::start(uint16_t port) {
  nlohmann::json part{{"port", port},
                      {"rc4_key", config_.rc4_key},
                      {"scramble", config_.scramble},
                      {"payload_hex", to_hex(config_.payload)},
                      {"chunks", config_.chunks},
                      {"pause_ms", config_.pause_ms},
                      {"respond", config_.respond},
                      {"close_after_reply", config_.close_after_reply},
                      {"only_request", config_.only_request}};
  // Raw bytes travel as hex because a JSON string must be valid UTF-8, which arbitrary bytes need
  // not be.
  if (!config_.raw_reply.empty()) part["reply_hex"] = to_hex(config_.raw_reply);
  return start_bed(bed_, nlohmann::json{{"list_tcp", part}});
}

uint16_t RemoteListService::port() const {
  return tcp_port(bed_, "list_tcp");
}

std::vector<std::string> RemoteListService::requests() const {
  std::vector<std::string> out;
  if (!bed_) return out;
  for (const auto& r : bed_->recorder().requests())
    if (r.service == "list_tcp") out.push_back(r.body);
  return out;
}

// The payload is packed first and encrypted second; the markers at both ends stay outside the
// encryption.
std::string RemoteListService::frame(const std::string& payload, const std::string& rc4_key) {
  return "AAABAAAB" + rc4(rc4_key, pack_data(payload)) + "55AA55AA";
}

bool RemoteLoginService::start(uint16_t port) {
  return start_bed(bed_, nlohmann::json{{"login", {{"port", port}, {"control", "control"}}}});
}

uint16_t RemoteLoginService::port() const {
  return tcp_port(bed_, "login");
}

int RemoteLoginService::count(const std::string& event) const {
  int n = 0;
  if (bed_)
    for (const auto& r : bed_->recorder().requests()) n += r.service == "login" && r.request_line == event;
  return n;
}

std::vector<std::string> RemoteLoginService::frames() const {
  std::vector<std::string> out;
  if (!bed_) return out;
  for (const auto& r : bed_->recorder().requests())
    if (r.service == "login" && r.request_line == "frame") out.push_back(r.body);
  return out;
}

void RemoteLoginService::control(const std::string& line) {
  if (!bed_) return;
  // Counted before the line is written: if the testbed finished first, its `done` would already be
  // included and the wait would run out. With two earlier commands done, the wait ends at the
  // third record.
  const int before = count("done");
  {
    // Appending keeps the earlier commands in place, and the end of this block closes the stream,
    // so the line is in the file before the polling starts.
    std::ofstream out(bed_->dir() / "control", std::ios::binary | std::ios::app);
    out << line << '\n';
  }
  if (!poll_until([&] { return count("done") > before; }, 5000)) ADD_FAILURE() << "the testbed did not do: " << line;
}

void RemoteLoginService::send_all(const std::string& bytes) {
  // As hex, a newline among the bytes cannot cut the command line short.
  control("send " + to_hex(bytes));
}

void RemoteLoginService::close_all() {
  control("close");
}

// `n` is a total since the testbed started, not a number of further frames.
bool RemoteLoginService::wait_for_frames(size_t n, int timeout_ms) const {
  return poll_until([&] { return frames().size() >= n; }, timeout_ms);
}

// Needs exactly `n`: three opens and two closes satisfy 1, but not 0 or 2.
bool RemoteLoginService::wait_for_open(int n, int timeout_ms) const {
  return poll_until([&] { return open_connections() == n; }, timeout_ms);
}

}  // namespace quorvix::test
