#pragma once
// Fetching the server list text from its sources (HTTP or "tcp:" sources, primary
// then backup, periodic refresh) and handing it to the UI thread through the
// pending slot.
//
// Every fetch belongs to an epoch. A game selection (begin_new_selection) starts a
// new epoch, stops the workers of the older ones, cancels their HTTP transfers
// and closes the list client; a text from an older epoch is never stored, so a
// superseded worker delivers nothing even when its reply is already on the wire.
#include <atomic>
#include <chrono>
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
#include "base/worker.hpp"
#include "net/http.hpp"
#include "net/tcp_client.hpp"
#include "serverlist/list_transport.hpp"

namespace quorvix {

// The HTTP operations of the network module. All are called on worker threads.
// A fetch ends at once (cancelled) when `stop` is requested, and takes no longer
// than `time_left` (0 = unbounded).
class ListHttp {
 public:
  virtual ~ListHttp() = default;
  // The address a source stands for (scheme added, blanks removed, ...).
  virtual std::string normalise_url(const std::string& source) const = 0;
  // GET with default options: the body (also that of an error status), or why
  // no whole answer arrived.
  virtual HttpResult<std::string> page_fetch(const std::string& url, std::stop_token stop,
                                             std::chrono::milliseconds time_left) const = 0;
  // The second HTTP route.
  virtual HttpResult<std::string> url_fetch(const std::string& url, std::stop_token stop,
                                            std::chrono::milliseconds time_left) const = 0;
};

// Which fetch path contacts a source: the first fetch (start-up, selection) or a
// pass of the background refresh, for the primary or the backup source.
enum class ListPath { first_primary, first_backup, refresh_primary, refresh_backup };

// What a path sends to a "tcp:" source. Every path contacts only a non-empty
// host and a port in 1..65535 (a port outside it could never be the list
// server's; the socket layer would truncate it to another port). The request
// text is "/" + path in the first fetch; the refresh puts "/" in front of the
// primary's path only when it lacks one, and sends the backup's path as written.
struct TcpListRequest {
  std::string host;
  int port = 0;
  std::string text;
};
std::optional<TcpListRequest> tcp_list_request(std::string_view source, ListPath path);

struct ListSources {
  std::string primary;  // game_serverlist
  std::string backup;   // game_serverlist2
};

// A backup that is never fetched after a failed primary: empty, "undefined", "null".
bool backup_is_unset(std::string_view backup);

// What the retrieval tells and asks its owner. Every call comes from a worker
// thread (a fetch or refresh worker, or the list client's network thread), so
// the owner posts anything that touches a window; it must outlive the
// retrieval.
class ListRetrievalOwner {
 public:
  virtual ~ListRetrievalOwner() = default;
  // fetch_server_list began: the owner shows the loading picture.
  virtual void fetch_started() = 0;
  // A text was stored in the pending slot: the owner can hand it on without
  // waiting for its poll.
  virtual void list_stored() = 0;
  // The list client could not be created: the owner shows "创建CLIENT组件失败".
  virtual void client_create_failed() = 0;
  // The sources of one refresh pass: the current game's, read afresh for every
  // pass.
  virtual ListSources refresh_sources() = 0;
};

struct ListRetrievalConfig {
  Clock* clock = nullptr;
  ListTransport transport;
  TcpClientFactory make_client;  // default_tcp_client_factory() when empty
  // Overall bound of one fetch (fetch_server_list, fetch_at_startup, one refresh
  // pass), on `clock`: every transfer gets at most the time left, and no further
  // attempt starts once it has passed. 0 = unbounded.
  std::chrono::milliseconds fetch_deadline{30'000};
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

  // `http` and `owner` must outlive the retrieval.
  ListRetrieval(ListRetrievalConfig config, const ListHttp& http, ListRetrievalOwner& owner);
  ~ListRetrieval();
  ListRetrieval(const ListRetrieval&) = delete;
  ListRetrieval& operator=(const ListRetrieval&) = delete;

  // The pending slot. Stores and takes are serialised; a store replaces an
  // untaken text. Any thread. After every store the owner's list_stored runs on
  // the storing thread.
  std::string take_pending_list_text();
  bool has_pending_list_text() const;
  // Stores unless `epoch` is older than the current one; returns whether stored.
  bool store_pending_list_text(std::string text, uint64_t epoch);

  // A fetch run: its epoch and a token that is stopped when the worker's own
  // token is, or when a newer selection supersedes the epoch.
  struct Run {
    std::stop_token stop;
    uint64_t epoch = 0;
    std::shared_ptr<void> links;  // keeps the token links alive
    int64_t deadline_ms = 0;      // on the clock; 0 = none (set by the fetch paths)
  };
  Run current_run(std::stop_token worker_stop = {}) const;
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
  // One pass of the refresh loop (after its sleep): one try of the primary, then,
  // when it delivered nothing and a backup is set, one try of the backup.
  void refresh_pass(const ListSources& sources, const Run& run);

  // UI thread. Runs fetch_server_list on list_fetch_thread in the current epoch;
  // an older fetch thread is stopped (and joined later).
  void start_fetch(ListSources sources);
  // UI thread. Starts refresh_thread unless one runs: until a selection stops
  // it, it sleeps the refresh interval and runs one pass on the owner's
  // refresh_sources.
  void start_refresh();
  // The refresh interval in seconds (the shown list's "刷新速度"), read before
  // every sleep, so a list taken while the refresh runs sets the next one. The
  // refresh worker reads only this copy, never its giver. Any thread.
  void set_refresh_seconds(int seconds) { refresh_seconds_ = seconds; }
  bool refresh_running() const;
  // Whether anything of this object may still deliver a list: a fetch or refresh
  // worker runs, or a list client waits for its reply. Any thread.
  bool fetch_may_deliver() const;
  // UI thread, on a game selection: new epoch, stops list_fetch_thread and
  // refresh_thread (without waiting for them) and every transfer of the older
  // epoch, closes the list client, empties the slot and the reply buffer.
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
  // The refresh worker: sleeps, passes, until its run is stopped or superseded.
  void refresh_loop(const Run& run);
  bool pause(const Run& run);
  // The run bounded by the fetch deadline from now (an earlier deadline stays).
  Run bounded(const Run& run) const;
  int64_t time_left_ms(const Run& run) const;
  bool expired(const Run& run) const { return time_left_ms(run) <= 0; }
  // One try of one source on one path: the TCP exchange, or page_fetch of the
  // normalised address then url_fetch (of the address as written in the first
  // fetch, normalised in the refresh). True when the source delivered.
  bool try_source(const std::string& source, ListPath path, const Run& run);
  // Up to kAttempts tries of one source, kPauseMs apart, while neither `done`
  // nor `other_done` is raised; raises `done` on delivery.
  void retry_source(const std::string& source, ListPath path, std::atomic<bool>& done,
                    const std::atomic<bool>& other_done, const Run& run);
  // Connects, sends the scrambled request and waits for the reply flag.
  bool tcp_exchange(const std::string& host, int port, const std::string& request, const Run& run);
  bool wait_reply(const Run& run);
  // The body of one transfer (page_fetch, or url_fetch when `second_route`)
  // unwrapped into a list.
  std::optional<std::string> http_unwrap(bool second_route, const std::string& url, const Run& run);
  bool deliver(std::optional<std::string> list, const Run& run);
  std::string normalise(const std::string& source) const;

  ListRetrievalConfig config_;
  const ListHttp& http_;
  ListRetrievalOwner& owner_;
  std::atomic<int> refresh_seconds_{0};

  mutable std::mutex slot_mu_;
  std::string pending_;
  std::atomic<uint64_t> epoch_{1};
  // Stopped when its epoch is superseded; replaced together with the epoch
  // (both under slot_mu_).
  std::stop_source selection_stop_;

  std::atomic<bool> primary_done_{false}, backup_done_{false}, reply_received_{false};

  std::mutex reply_mu_;  // decoder and wake list
  ListReplyDecoder decoder_;
  std::vector<std::stop_source*> reply_waiters_;

  mutable std::mutex client_mu_;
  std::shared_ptr<TcpClient> list_client_;
  std::mutex exchange_mu_;  // one list request on the wire at a time

  // Declared last: destroyed (stopped and joined) before everything they use.
  SupersedingWorker fetch_thread_, refresh_thread_;
};

}  // namespace quorvix
