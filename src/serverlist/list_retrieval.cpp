#include "serverlist/list_retrieval.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace quorvix {

bool backup_is_unset(std::string_view backup) {
  return backup.empty() || backup == "undefined" || backup == "null";
}

ListRetrieval::ListRetrieval(ListRetrievalHooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.make_client) hooks_.make_client = default_tcp_client_factory();
}

ListRetrieval::~ListRetrieval() {
  {
    std::lock_guard lock(workers_mu_);
    if (fetch_thread_) retire(fetch_thread_);
    if (refresh_thread_) retire(refresh_thread_);
  }
  epoch_.fetch_add(1);
  close_list_client();
  std::vector<std::unique_ptr<Worker>> all;
  {
    std::lock_guard lock(workers_mu_);
    all.swap(retired_);
  }
  all.clear();  // joins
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
  std::lock_guard lock(slot_mu_);
  if (epoch != epoch_.load() || text.empty()) return false;
  pending_ = std::move(text);
  return true;
}

// ---- list client ------------------------------------------------------------

bool ListRetrieval::connect_list_client(const std::string& host, int port, uint64_t epoch) {
  close_list_client();
  TcpClientEvents events;
  events.on_receive = [this, epoch](std::string_view bytes) { on_list_reply(bytes, epoch); };
  std::shared_ptr<TcpClient> client = hooks_.make_client(std::move(events));
  if (!client) {
    if (hooks_.on_client_create_failed) hooks_.on_client_create_failed();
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
    text = decoder_.on_chunk(chunk, hooks_.transport);
    if (!text) return;
  }
  if (!store_pending_list_text(std::move(*text), epoch)) return;
  reply_received_ = true;
  std::lock_guard lock(reply_mu_);
  for (auto* w : reply_waiters_) w->request_stop();
}

// ---- helpers ---------------------------------------------------------------

bool ListRetrieval::pause(const Run& run) {
  return hooks_.clock->sleep_for(kPauseMs, run.stop) && !run.stop.stop_requested();
}

bool ListRetrieval::wait_reply(const Run& run) {
  for (int i = 0; i < kReplyPolls; ++i) {
    if (reply_received_) return true;
    if (run.stop.stop_requested()) return false;
    // Sleep one poll; a reply or a stop ends the sleep early.
    std::stop_source wake;
    std::stop_callback on_stop(run.stop, [&wake] { wake.request_stop(); });
    {
      std::lock_guard lock(reply_mu_);
      reply_waiters_.push_back(&wake);
    }
    if (!reply_received_) hooks_.clock->sleep_for(kPollMs, wake.get_token());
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
  client->send(scramble_list_request(request, hooks_.transport.scramble));
  return wait_reply(run);
}

std::optional<std::string> ListRetrieval::http_unwrap(
    const std::function<std::optional<std::string>(const std::string&)>& op, const std::string& url) {
  if (!op || url.empty()) return std::nullopt;
  auto body = op(url);
  if (!body) return std::nullopt;
  auto list = unwrap_list_payload(*body, hooks_.transport.markers ? hooks_.transport.markers() : ListMarkers{});
  if (!list) return std::nullopt;
  std::string text(until_nul(*list));
  if (text.empty()) return std::nullopt;
  return text;
}

bool ListRetrieval::deliver(std::optional<std::string> list, const Run& run) {
  if (!list || run.stop.stop_requested()) return false;
  return store_pending_list_text(std::move(*list), run.epoch);
}

std::string ListRetrieval::normalise(const std::string& source) const {
  return hooks_.http.normalise_url ? hooks_.http.normalise_url(source) : source;
}

// ---- fetch paths -------------------------------------------------------------

bool ListRetrieval::fetch_server_list(const ListSources& sources, const Run& run) {
  if (hooks_.on_fetch_started) hooks_.on_fetch_started();
  primary_done_ = false;
  backup_done_ = false;
  fetch_primary(sources, run);
  if (!primary_done_ && !run.stop.stop_requested() && !backup_is_unset(sources.backup)) fetch_backup(sources, run);
  return (primary_done_ || backup_done_) && !run.stop.stop_requested() && run.epoch == epoch_.load();
}

bool ListRetrieval::fetch_at_startup(const ListSources& sources, const Run& run) {
  if (!sources.primary.empty()) return fetch_server_list(sources, run);
  primary_done_ = false;
  backup_done_ = false;
  fetch_backup(sources, run);
  return backup_done_ && !run.stop.stop_requested() && run.epoch == epoch_.load();
}

void ListRetrieval::fetch_primary(const ListSources& sources, const Run& run) {
  const std::string& src = sources.primary;
  for (int attempt = 0; attempt < kAttempts && !primary_done_; ++attempt) {
    if (attempt > 0 && !pause(run)) return;
    if (run.stop.stop_requested()) return;
    if (is_tcp_source(src)) {
      TcpSource tcp = parse_tcp_source(src);
      if (!tcp.host.empty() && tcp.port != 0 && tcp_exchange(tcp.host, tcp.port, "/" + tcp.path, run))
        primary_done_ = true;
      continue;
    }
    if (deliver(http_unwrap(hooks_.http.page_fetch, normalise(src)), run) ||
        deliver(http_unwrap(hooks_.http.url_fetch, src), run))
      primary_done_ = true;
  }
}

void ListRetrieval::fetch_backup(const ListSources& sources, const Run& run) {
  const std::string& src = sources.backup;
  for (int attempt = 0; attempt < kAttempts && !primary_done_ && !backup_done_; ++attempt) {
    if (attempt > 0 && !pause(run)) return;
    if (run.stop.stop_requested()) return;
    if (is_tcp_source(src)) {
      close_list_client();
      bool ended_early = false;
      for (int attempt_try = 0; attempt_try < kAttempts; ++attempt_try) {
        if (attempt_try > 0 && !pause(run)) return;
        if (reply_received_) {
          ended_early = true;
          break;
        }
        TcpSource tcp = parse_tcp_source(src);
        if (tcp.host.empty() || tcp.port <= 0) continue;
        if (tcp_exchange(tcp.host, tcp.port, "/" + tcp.path, run)) {
          backup_done_ = true;
          break;
        }
      }
      if (!ended_early) return;
      continue;
    }
    if (deliver(http_unwrap(hooks_.http.page_fetch, normalise(src)), run) ||
        deliver(http_unwrap(hooks_.http.url_fetch, src), run))
      backup_done_ = true;
  }
}

void ListRetrieval::refresh_pass(const ListSources& sources, const Run& run) {
  if (is_tcp_source(sources.primary)) {
    TcpSource tcp = parse_tcp_source(sources.primary);
    std::string request = (!tcp.path.empty() && tcp.path.front() == '/') ? tcp.path : "/" + tcp.path;
    if (!tcp.host.empty() && tcp.port != 0 && tcp_exchange(tcp.host, tcp.port, request, run)) primary_done_ = true;
    return;  // the reply handler delivers
  }
  const std::string primary = normalise(sources.primary);
  if (deliver(http_unwrap(hooks_.http.page_fetch, primary), run)) return;
  if (run.stop.stop_requested()) return;

  std::optional<std::string> list;
  if (is_tcp_source(sources.backup)) {
    TcpSource tcp = parse_tcp_source(sources.backup);
    if (!tcp.host.empty() && tcp.port > 0 && tcp_exchange(tcp.host, tcp.port, tcp.path, run)) {
      backup_done_ = true;
      // The reply handler has already delivered the list to the slot.
      return;
    }
  } else {
    list = http_unwrap(hooks_.http.url_fetch, primary);
  }
  if (deliver(std::move(list), run) || run.stop.stop_requested()) return;
  if (backup_is_unset(sources.backup)) return;
  const std::string backup = normalise(sources.backup);
  if (deliver(http_unwrap(hooks_.http.page_fetch, backup), run)) return;
  if (run.stop.stop_requested()) return;
  deliver(http_unwrap(hooks_.http.url_fetch, backup), run);
}

void ListRetrieval::refresh_loop(const std::function<ListSources()>& sources,
                                 const std::function<int()>& refresh_seconds, const Run& run) {
  while (!run.stop.stop_requested() && run.epoch == epoch_.load()) {
    int64_t ms = static_cast<int64_t>(refresh_seconds ? refresh_seconds() : 0) * 1000;
    if (!hooks_.clock->sleep_for(std::max(ms, kMinRefreshMs), run.stop)) return;
    if (run.stop.stop_requested()) return;
    refresh_pass(sources ? sources() : ListSources{}, run);
  }
}

// ---- threads ---------------------------------------------------------------

void ListRetrieval::retire(std::unique_ptr<Worker>& w) {
  w->thread.request_stop();
  retired_.push_back(std::move(w));
}

void ListRetrieval::reap() {
  // Joins stopped workers that have already finished; never blocks on a running one.
  std::erase_if(retired_, [](const std::unique_ptr<Worker>& w) { return w->finished->load(); });
}

void ListRetrieval::start_fetch(ListSources sources) {
  std::lock_guard lock(workers_mu_);
  reap();
  if (fetch_thread_) retire(fetch_thread_);
  auto w = std::make_unique<Worker>();
  w->finished = std::make_shared<std::atomic<bool>>(false);
  const uint64_t epoch = epoch_.load();
  w->thread = std::jthread([this, sources = std::move(sources), epoch, done = w->finished](std::stop_token st) {
    fetch_server_list(sources, Run{st, epoch});
    *done = true;
  });
  fetch_thread_ = std::move(w);
}

void ListRetrieval::start_refresh(std::function<ListSources()> sources, std::function<int()> refresh_seconds) {
  std::lock_guard lock(workers_mu_);
  reap();
  if (refresh_thread_ && !refresh_thread_->finished->load()) return;
  if (refresh_thread_) retire(refresh_thread_);
  auto w = std::make_unique<Worker>();
  w->finished = std::make_shared<std::atomic<bool>>(false);
  const uint64_t epoch = epoch_.load();
  w->thread = std::jthread([this, sources = std::move(sources), secs = std::move(refresh_seconds), epoch,
                            done = w->finished](std::stop_token st) {
    refresh_loop(sources, secs, Run{st, epoch});
    *done = true;
  });
  refresh_thread_ = std::move(w);
}

bool ListRetrieval::refresh_running() const {
  std::lock_guard lock(workers_mu_);
  return refresh_thread_ && !refresh_thread_->finished->load();
}

void ListRetrieval::begin_new_selection() {
  {
    std::lock_guard slot(slot_mu_);
    epoch_.fetch_add(1);
    pending_.clear();
  }
  {
    std::lock_guard lock(workers_mu_);
    reap();
    if (fetch_thread_) retire(fetch_thread_);
    if (refresh_thread_) retire(refresh_thread_);
  }
  {
    std::lock_guard lock(reply_mu_);
    decoder_.reset();
    for (auto* w : reply_waiters_) w->request_stop();
  }
  close_list_client();
}

}  // namespace quorvix
