#pragma once
// The testbed's list and login servers as the Linux testbed runs them in a process
// of its own (support/remote_testbed.hpp), behind the interface of the in-process
// testbed::ListService and testbed::LoginService, so one test body drives either.
// What the servers see reaches the test through the testbed's record file; what
// the test asks of the login server (send, close) travels through a control file
// the testbed follows, and returns once the testbed has done it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "list_service.hpp"
#include "support/remote_testbed.hpp"

namespace quorvix::test {

class RemoteListService {
 public:
  explicit RemoteListService(testbed::ListServiceConfig config) : config_(std::move(config)) {}
  bool start(uint16_t port = 0);
  void stop() { bed_.reset(); }
  uint16_t port() const;
  // Descrambled request texts in arrival order.
  std::vector<std::string> requests() const;
  static std::string frame(const std::string& payload, const std::string& rc4_key);

 private:
  testbed::ListServiceConfig config_;
  std::unique_ptr<RemoteTestbed> bed_;
};

class RemoteLoginService {
 public:
  bool start(uint16_t port = 0);
  void stop() { bed_.reset(); }
  uint16_t port() const;
  int accepted() const { return count("open"); }
  int open_connections() const { return count("open") - count("close"); }
  std::vector<std::string> frames() const;
  void send_all(const std::string& bytes);
  void close_all();
  bool wait_for_frames(size_t n, int timeout_ms) const;
  bool wait_for_open(int n, int timeout_ms) const;

 private:
  int count(const std::string& event) const;
  // Appends a line to the control file and waits (bounded) until it is done.
  void control(const std::string& line);

  std::unique_ptr<RemoteTestbed> bed_;
};

}  // namespace quorvix::test
