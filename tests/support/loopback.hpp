#pragma once
// Peers on 127.0.0.1 that misbehave, for the failure paths of clients; the same
// on both systems.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvix::test {

// A port that was bound once and is closed now: connecting to it is refused.
int refused_port();

// Listens on a free port. Unless told otherwise it never accepts, so a client's
// connection completes (the system finishes the handshake) and then hears nothing.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  // From now on each connection is accepted and closed at once, until destruction.
  void close_each_connection();
  // From now on each connection is accepted and read, without an answer, until
  // the client closes it or sends nothing for a moment; received() is all that
  // arrived (at most 1 MiB). Use either this or close_each_connection.
  void record_each_connection();
  std::string received() const;

 private:
  void serve(bool record);
  mutable std::mutex mu_;
  std::string received_;
  struct State;
  std::unique_ptr<State> state_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread closer_;
};

}  // namespace quorvix::test
