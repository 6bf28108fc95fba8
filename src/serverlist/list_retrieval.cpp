#include "serverlist/list_retrieval.hpp"

#include <algorithm>
#include <limits>

#include "base/diag_log.hpp"
#include "base/dispatch.hpp"
#include "base/text.hpp"

namespace quorvix {

bool backup_is_unset(std::string_view backup) {
  return backup.empty() || backup == "undefined" || backup == "null";
}

std::optional<TcpListRequest> tcp_list_request(std::string_view source, ListPath path) {
  TcpSource tcp = parse_tcp_source(source);
  if (tcp.host.empty() || tcp.port < 1 || tcp.port > 65535) return std::nullopt;
  TcpListRequest out{tcp.host, tcp.port, tcp.path};
  switch (path) {
    case ListPath::first_primary:
    case ListPath::first_backup:
      // The slash is added even if the path has one: a parsed path "/a" goes out as "//a" here and
      // as "/a" in the refresh.
      out.text = "/" + tcp.path;
      break;
    case ListPath::refresh_primary:
      if (!tcp.path.starts_with('/')) out.text = "/" + tcp.path;
      break;
    case ListPath::refresh_backup:
      break;
  }
  return out;
}

ListRetrieval::ListRetrieval(ListRetrievalConfig config, const ListHttp& http, ListRetrievalOwner& owner)
    : config_(std::move(config)), http_(http), owner_(owner) {
  if (!config_.make_client) config_.make_client = default_tcp_client_factory();
}

ListRetrieval::~ListRetrieval() {
  // Everything is asked to stop before anything is joined, so a worker in a sleep, transfer or
  // reply wait is already ending when its destructor waits for it.
  fetch_thread_.stop();
  refresh_thread_.stop();
  {
    std::lock_guard slot(slot_mu_);
    epoch_.fetch_add(1);
    selection_stop_.request_stop();
  }
  close_list_client();
  {
    std::lock_guard lock(reply_mu_);
    for (auto* w : reply_waiters_) w->request_stop();
  }
  // The workers are joined by their destructors, before any member they use goes.
}

namespace {

// A run of `epoch` whose token stops with either of the two tokens.
ListRetrieval::Run make_run(uint64_t epoch, const std::stop_token& selection, const std::stop_token& worker) {
  using Link = std::stop_callback<std::function<void()>>;
  // A stop_callback can be neither copied nor moved, so both are built in place in a shared block.
  // Copies of the run share that block, and the links stay registered until the last copy goes.
  struct Links {
    std::stop_source combined;
    std::optional<Link> from_worker, from_selection;
  };
  auto links = std::make_shared<Links>();
  // The lambda's copy of the source shares its stop state. If a token is already stopped, emplace
  // runs the lambda at once, so a run made too late starts out stopped.
  auto raise = [s = links->combined]() mutable { s.request_stop(); };
  links->from_worker.emplace(worker, raise);
  links->from_selection.emplace(selection, raise);
  ListRetrieval::Run run;
  run.epoch = epoch;
  run.stop = links->combined.get_token();
  run.links = std::move(links);
  return run;
}

}  // namespace

ListRetrieval::Run ListRetrieval::current_run(std::stop_token worker_stop) const {
  // begin_new_selection replaces the epoch and its stop source under this lock. Reading them
  // without it could pair the new epoch with the old, stopped token.
  std::lock_guard slot(slot_mu_);
  return make_run(epoch_.load(), selection_stop_.get_token(), worker_stop);
}

// ---- pending slot ---------------------------------------------------------

std::string ListRetrieval::take_pending_list_text() {
  std::lock_guard lock(slot_mu_);
  std::string out;
  out.swap(pending_);
  return out;
}

bool ListRetrieval::has_pending_list_text() const {
  std::lock_guard lock(slot_mu_);
  return !pending_.empty();
}

bool ListRetrieval::store_pending_list_text(std::string text, uint64_t epoch) {
  {
    std::lock_guard lock(slot_mu_);
    if (epoch != epoch_.load() || text.empty()) return false;
    pending_ = std::move(text);
  }
  owner_.list_stored();
  return true;
}

// ---- list client ------------------------------------------------------------

bool ListRetrieval::connect_list_client(const std::string& host, int port, uint64_t epoch) {
  close_list_client();
  TcpClientEvents events;
  events.on_receive = [this, epoch](std::string_view bytes) { on_list_reply(bytes, epoch); };
  std::shared_ptr<TcpClient> client = config_.make_client(std::move(events));
  if (!client) {
    owner_.client_create_failed();
    return false;
  }
  if (!client->start(host, port)) return false;
  std::lock_guard lock(client_mu_);
  if (epoch != epoch_.load()) return false;  // superseded while connecting
  list_client_ = std::move(client);
  return true;
}

void ListRetrieval::close_list_client() {
  std::shared_ptr<TcpClient> old;
  {
    std::lock_guard lock(client_mu_);
    old.swap(list_client_);
  }
  // tcp_exchange may still hold a copy of the pointer, so a live connection is stopped explicitly
  // instead of waiting for the last owner. This happens outside client_mu_, so other users of the
  // lock need not wait for it.
  if (old && old->is_connected()) old->stop();
  // The last owner's destructor stops it otherwise.
}

bool ListRetrieval::list_client_held() const {
  std::lock_guard lock(client_mu_);
  return list_client_ != nullptr;
}

void ListRetrieval::on_list_reply(std::string_view chunk, uint64_t epoch) {
  std::optional<std::string> text;
  {
    std::lock_guard lock(reply_mu_);
    if (epoch != epoch_.load()) return;
    text = decoder_.on_chunk(chunk, config_.transport);
    if (!text) return;
  }
  if (!store_pending_list_text(std::move(*text), epoch)) return;
  reply_received_ = true;
  std::lock_guard lock(reply_mu_);
  for (auto* w : reply_waiters_) w->request_stop();
}

// ---- helpers ---------------------------------------------------------------

ListRetrieval::Run ListRetrieval::bounded(const Run& run) const {
  Run out = run;
  if (config_.fetch_deadline.count() <= 0) return out;
  const int64_t deadline = config_.clock->now_ms() + config_.fetch_deadline.count();
  if (out.deadline_ms == 0 || deadline < out.deadline_ms) out.deadline_ms = deadline;
  return out;
}

int64_t ListRetrieval::time_left_ms(const Run& run) const {
  if (run.deadline_ms == 0) return std::numeric_limits<int64_t>::max();
  return std::max<int64_t>(0, run.deadline_ms - config_.clock->now_ms());
}

bool ListRetrieval::pause(const Run& run) {
  const int64_t ms = std::min<int64_t>(kPauseMs, time_left_ms(run));
  return config_.clock->sleep_for(ms, run.stop) && !run.stop.stop_requested() && !expired(run);
}

bool ListRetrieval::wait_reply(const Run& run) {
  for (int i = 0; i < kReplyPolls; ++i) {
    if (reply_received_) return true;
    if (run.stop.stop_requested() || expired(run)) break;
    // Sleep one poll; a reply or a stop ends the sleep early.
    std::stop_source wake;
    std::stop_callback on_stop(run.stop, [&wake] { wake.request_stop(); });
    {
      std::lock_guard lock(reply_mu_);
      reply_waiters_.push_back(&wake);
    }
    if (!reply_received_) config_.clock->sleep_for(kPollMs, wake.get_token());
    {
      std::lock_guard lock(reply_mu_);
      reply_waiters_.erase(std::find(reply_waiters_.begin(), reply_waiters_.end(), &wake));
    }
  }
  return reply_received_;
}

bool ListRetrieval::tcp_exchange(const std::string& host, int port, const std::string& request, const Run& run) {
  std::lock_guard exchange(exchange_mu_);
  if (run.stop.stop_requested() || run.epoch != epoch_.load()) return false;
  if (!connect_list_client(host, port, run.epoch)) return false;
  std::shared_ptr<TcpClient> client;
  {
    std::lock_guard lock(client_mu_);
    client = list_client_;
  }
  if (!client) return false;
  {
    // A new request starts from an empty buffer, so one bad reply cannot spoil
    // the next, and the flag reflects the reply to this request.
    std::lock_guard lock(reply_mu_);
    decoder_.reset();
    reply_received_ = false;
  }
  client->send(scramble_list_request(request, config_.transport.scramble));
  return wait_reply(run);
}

std::optional<std::string> ListRetrieval::http_unwrap(bool second_route, const std::string& url, const Run& run) {
  if (url.empty() || run.stop.stop_requested() || expired(run)) return std::nullopt;
  const int64_t left = time_left_ms(run);
  const std::chrono::milliseconds time_left(left == std::numeric_limits<int64_t>::max() ? 0
                                                                                        : std::max<int64_t>(1, left));
  auto body = second_route ? http_.url_fetch(url, run.stop, time_left) : http_.page_fetch(url, run.stop, time_left);
  if (!body) {
    if (diag_log_enabled() && !run.stop.stop_requested())
      diag_log("list", url + ": " + std::string(http_error_name(body.error().kind)));
    return std::nullopt;
  }
  if (body->empty()) return std::nullopt;
  auto list = unwrap_list_payload(*body, config_.transport.markers ? config_.transport.markers() : ListMarkers{},
                                  config_.transport.max_unpacked);
  if (!list) return std::nullopt;
  std::string text(until_nul(*list));
  if (text.empty()) return std::nullopt;
  return text;
}

bool ListRetrieval::deliver(std::optional<std::string> list, const Run& run) {
  // A stop may arrive while the transfer or the unpacking runs, so it is checked again before the
  // store.
  if (!list || run.stop.stop_requested()) return false;
  return store_pending_list_text(std::move(*list), run.epoch);
}

std::string ListRetrieval::normalise(const std::string& source) const {
  return http_.normalise_url(source);
}

// ---- fetch paths -------------------------------------------------------------

bool ListRetrieval::try_source(const std::string& source, ListPath path, const Run& run) {
  if (run.stop.stop_requested() || expired(run)) return false;
  // List sources are public addresses from the catalogue; they may be logged.
  auto outcome = [&](const char* how, bool ok) {
    if (diag_log_enabled() && !run.stop.stop_requested())
      diag_log("list", std::string(how) + " " + source + (ok ? ": list received" : ": no list"));
    return ok;
  };
  if (is_tcp_source(source)) {
    // A TCP try starts from no client, so it never reuses a connection an older
    // try left behind. The reply handler delivers the list.
    close_list_client();
    std::optional<TcpListRequest> tcp = tcp_list_request(source, path);
    return outcome("tcp", tcp && tcp_exchange(tcp->host, tcp->port, tcp->text, run));
  }
  const bool first = path == ListPath::first_primary || path == ListPath::first_backup;
  const std::string normalised = normalise(source);
  if (deliver(http_unwrap(false, normalised, run), run)) return outcome("http", true);
  return outcome("http", deliver(http_unwrap(true, first ? source : normalised, run), run));
}

void ListRetrieval::retry_source(const std::string& source, ListPath path, std::atomic<bool>& done,
                                 const std::atomic<bool>& other_done, const Run& run) {
  for (int attempt = 0; attempt < kAttempts && !done && !other_done; ++attempt) {
    // The pause comes before a retry, not after a failure: three failed tries sleep twice, 1000 ms
    // in total, and the last one returns without delay.
    if (attempt > 0 && !pause(run)) return;
    if (try_source(source, path, run)) done = true;
  }
}

bool ListRetrieval::fetch_server_list(const ListSources& sources, const Run& unbounded) {
  const Run run = bounded(unbounded);
  owner_.fetch_started();
  primary_done_ = false;
  backup_done_ = false;
  fetch_primary(sources, run);
  if (!primary_done_ && !run.stop.stop_requested() && !backup_is_unset(sources.backup)) fetch_backup(sources, run);
  return (primary_done_ || backup_done_) && !run.stop.stop_requested() && run.epoch == epoch_.load();
}

bool ListRetrieval::fetch_at_startup(const ListSources& sources, const Run& unbounded) {
  // Without a primary the code below goes straight to the backup, and on_fetch_started is not
  // called.
  if (!sources.primary.empty()) return fetch_server_list(sources, unbounded);
  const Run run = bounded(unbounded);
  primary_done_ = false;
  backup_done_ = false;
  fetch_backup(sources, run);
  return backup_done_ && !run.stop.stop_requested() && run.epoch == epoch_.load();
}

void ListRetrieval::fetch_primary(const ListSources& sources, const Run& run) {
  // Bounded again for callers that pass a run without a deadline; a run from fetch_server_list
  // keeps its earlier one.
  retry_source(sources.primary, ListPath::first_primary, primary_done_, backup_done_, bounded(run));
}

void ListRetrieval::fetch_backup(const ListSources& sources, const Run& run) {
  retry_source(sources.backup, ListPath::first_backup, backup_done_, primary_done_, bounded(run));
}

void ListRetrieval::refresh_pass(const ListSources& sources, const Run& unbounded) {
  const Run run = bounded(unbounded);
  if (try_source(sources.primary, ListPath::refresh_primary, run)) {
    // A pass raises these flags but does not clear them; that is left to fetch_server_list and
    // fetch_at_startup.
    primary_done_ = true;
    return;
  }
  if (run.stop.stop_requested() || backup_is_unset(sources.backup)) return;
  if (try_source(sources.backup, ListPath::refresh_backup, run)) backup_done_ = true;
}

void ListRetrieval::refresh_loop(const Run& run) {
  while (!run.stop.stop_requested() && run.epoch == epoch_.load()) {
    const int64_t ms = static_cast<int64_t>(refresh_seconds_.load()) * 1000;
    if (!config_.clock->sleep_for(std::max(ms, kMinRefreshMs), run.stop)) return;
    if (run.stop.stop_requested()) return;
    refresh_pass(owner_.refresh_sources(), run);
  }
}

// ---- threads ---------------------------------------------------------------

void ListRetrieval::start_fetch(ListSources sources) {
  assert_ui_thread();
  uint64_t epoch;
  std::stop_token selection;
  {
    // Both are taken now, on the UI thread, not inside the worker. A worker that gets going only
    // after another selection then holds an old epoch and a stopped token, instead of passing for
    // a current one.
    std::lock_guard slot(slot_mu_);
    epoch = epoch_.load();
    selection = selection_stop_.get_token();
  }
  fetch_thread_.start([this, sources = std::move(sources), epoch, selection](std::stop_token st) {
    fetch_server_list(sources, make_run(epoch, selection, st));
  });
}

void ListRetrieval::start_refresh() {
  assert_ui_thread();
  uint64_t epoch;
  std::stop_token selection;
  {
    std::lock_guard slot(slot_mu_);
    epoch = epoch_.load();
    selection = selection_stop_.get_token();
  }
  refresh_thread_.start_if_idle(
      [this, epoch, selection](std::stop_token st) { refresh_loop(make_run(epoch, selection, st)); });
}

bool ListRetrieval::refresh_running() const {
  return refresh_thread_.running();
}

bool ListRetrieval::fetch_may_deliver() const {
  // A client stays held after tcp_exchange returns, even when the wait timed out, so a late reply
  // can still fill the slot with no worker running.
  return fetch_thread_.running() || refresh_thread_.running() || list_client_held();
}

void ListRetrieval::begin_new_selection() {
  assert_ui_thread();
  {
    std::lock_guard slot(slot_mu_);
    epoch_.fetch_add(1);
    pending_.clear();
    // Every transfer of the older epoch ends now, not at its next deadline.
    selection_stop_.request_stop();
    // A stopped source cannot be re-armed, so the new epoch gets a fresh one; older runs keep
    // their tokens to the stopped state.
    selection_stop_ = std::stop_source();
  }
  fetch_thread_.stop();
  refresh_thread_.stop();
  {
    std::lock_guard lock(reply_mu_);
    // This must follow the epoch change. Reset any earlier, the decoder could take in another
    // chunk of the old client and carry it into the next reply.
    decoder_.reset();
    for (auto* w : reply_waiters_) w->request_stop();
  }
  close_list_client();
}

}  // namespace quorvix
