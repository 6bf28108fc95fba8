#pragma once
// Fetching the server list text from its sources (HTTP or "tcp:" sources, primary
// then backup, periodic refresh) and handing it to the UI thread through the
// pending slot.
//
// Every fetch belongs to an epoch. A game selection (begin_new_selection) starts a
// new epoch, stops the workers of the older ones and closes the list client; a
// text from an older epoch is never stored, so a superseded worker delivers
// nothing even when its reply is already on the wire.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "serverlist/list_transport.hpp"
#include "net/tcp_client.hpp"

namespace quorvix {

// The HTTP operations of the network module. All are called on worker threads.
struct ListHttp {
  // The address a source stands for (scheme added, blanks removed, ...).
  std::function<std::string(const std::string& source)> normalise_url;
  // GET with default options: the body on success, nullopt on any failure.
  std::function<std::optional<std::string>(const std::string& url)> page_fetch;
  // The second HTTP route, tried with the same address rules.
  std::function<std::optional<std::string>(const std::string& url)> url_fetch;
};

struct ListSources {
  std::string primary;  // game_serverlist
  std::string backup;   // game_serverlist2
};

// A backup that is never fetched after a failed primary: empty, "undefined", "null".
bool backup_is_unset(std::string_view backup);

struct ListRetrievalHooks {
  Clock* clock = nullptr;
  ListTransport transport;
  ListHttp http;
  TcpClientFactory make_client;  // default_tcp_client_factory() when empty
  // Worker thread: the list client could not be created. The owner shows
  // "创建CLIENT组件失败" (on the UI thread).
  std::function<void()> on_client_create_failed;
  // Worker thread: fetch_server_list began; the owner shows the loading picture.
  std::function<void()> on_fetch_started;
};

class ListRetrieval {
 public:
  static constexpr int kAttempts = 3;
  static constexpr int kPauseMs = 500;
  static constexpr int kPollMs = 100;
  // Polls of the wait for a TCP reply: 30 x 100 ms in the first fetch, and the
  // same bound in the refresh loop so a silent list server cannot hold it forever.
  static constexpr int kReplyPolls = 30;
  // The refresh loop never runs passes closer than this, whatever the list says.
  static constexpr int64_t kMinRefreshMs = 1000;

  explicit ListRetrieval(ListRetrievalHooks hooks);
  ~ListRetrieval();
  ListRetrieval(const ListRetrieval&) = delete;
  ListRetrieval& operator=(const ListRetrieval&) = delete;

  // The pending slot. Stores and takes are serialised; a store replaces an
  // untaken text. Any thread.
  std::string take_pending_list_text();
  bool has_pending_list_text() const;
  // Stores unless `epoch` is older than the current one; returns whether stored.
  bool store_pending_list_text(std::string text, uint64_t epoch);

  struct Run {
    std::stop_token stop;
    uint64_t epoch = 0;
  };
  Run current_run(std::stop_token stop = {}) const { return Run{stop, epoch_.load()}; }
  uint64_t epoch() const { return epoch_.load(); }

  // The fetch paths, run on the calling (worker) thread. Pauses and waits are on
  // the clock and end early when run.stop is requested.
  // fetch_server_list returns whether this run delivered a list.
  bool fetch_server_list(const ListSources& sources, const Run& run);
  // The start-up fetch of the default game: fetch_server_list, or only
  // fetch_backup when the game names no primary source.
  bool fetch_at_startup(const ListSources& sources, const Run& run);
  void fetch_primary(const ListSources& sources, const Run& run);
  void fetch_backup(const ListSources& sources, const Run& run);
  // One pass of the refresh loop (after its sleep).
  void refresh_pass(const ListSources& sources, const Run& run);
  void refresh_loop(const std::function<ListSources()>& sources, const std::function<int()>& refresh_seconds,
                    const Run& run);

  // UI thread. Runs fetch_server_list on list_fetch_thread in the current epoch;
  // an older fetch thread is stopped first.
  void start_fetch(ListSources sources);
  // UI thread. Starts refresh_thread unless one runs.
  void start_refresh(std::function<ListSources()> sources, std::function<int()> refresh_seconds);
  bool refresh_running() const;
  // UI thread, on a game selection: new epoch, stops list_fetch_thread and
  // refresh_thread (without waiting for them), closes the list client, empties
  // the slot and the reply buffer.
  void begin_new_selection();

  // Worker thread. Replaces any list client by a new one connected to host:port;
  // its replies count for `epoch`.
  bool connect_list_client(const std::string& host, int port, uint64_t epoch);
  // Any thread but the client's own: stops and destroys the list client.
  void close_list_client();
  bool list_client_held() const;
  // Network thread: one received chunk of the list client of `epoch`.
  void on_list_reply(std::string_view chunk, uint64_t epoch);

  bool primary_done() const { return primary_done_; }
  bool backup_done() const { return backup_done_; }
  bool reply_received() const { return reply_received_; }

 private:
  bool pause(const Run& run);
  // Connects, sends the scrambled request and waits for the reply flag.
  bool tcp_exchange(const std::string& host, int port, const std::string& request, const Run& run);
  bool wait_reply(const Run& run);
  std::optional<std::string> http_unwrap(const std::function<std::optional<std::string>(const std::string&)>& op,
                                         const std::string& url);
  bool deliver(std::optional<std::string> list, const Run& run);
  std::string normalise(const std::string& source) const;
  void reap();

  ListRetrievalHooks hooks_;

  mutable std::mutex slot_mu_;
  std::string pending_;
  std::atomic<uint64_t> epoch_{1};

  std::atomic<bool> primary_done_{false}, backup_done_{false}, reply_received_{false};

  std::mutex reply_mu_;  // decoder and wake list
  ListReplyDecoder decoder_;
  std::vector<std::stop_source*> reply_waiters_;

  mutable std::mutex client_mu_;
  std::shared_ptr<TcpClient> list_client_;
  std::mutex exchange_mu_;  // one list request on the wire at a time

  // Workers: the running ones and those stopped but not yet joined.
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  mutable std::mutex workers_mu_;
  std::unique_ptr<Worker> fetch_thread_, refresh_thread_;
  std::vector<std::unique_ptr<Worker>> retired_;
  void retire(std::unique_ptr<Worker>& w);
};

}  // namespace quorvix
