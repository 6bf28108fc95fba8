#include "catalogue/catalogue_refresh.hpp"

#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"

namespace quorvix {

bool decide_realname(const RemoteConfig& config, const std::function<std::string()>& lookup_region) {
  if (config.smrz != "0") return true;
  const std::vector<std::string> regions = split_gbk(config.smdq, ",");
  bool any = false;
  // split_gbk keeps empty parts, so a smdq of "," yields one empty name; that counts as no region
  // and skips the lookup.
  for (const std::string& r : regions) any = any || !r.empty();
  if (!any || !lookup_region) return false;
  const std::string region = lookup_region();
  if (region.empty()) return false;
  for (const std::string& name : regions)
    if (!name.empty() && find_gbk(region, name) != std::string::npos) return true;
  return false;
}

CatalogueRefresher::CatalogueRefresher(Needs needs) : needs_(std::move(needs)) {}

CatalogueRefresher::~CatalogueRefresher() = default;

bool CatalogueRefresher::reading() const {
  std::lock_guard lock(mu_);
  return in_flight_;
}

int CatalogueRefresher::reads_done() const {
  std::lock_guard lock(mu_);
  return reads_;
}

bool CatalogueRefresher::refresh_catalogue(bool list_only) {
  {
    std::unique_lock lock(mu_);
    if (in_flight_) {
      const uint64_t joined = generation_;
      // Waits on the generation, not on in_flight_, because another read may take the slot before
      // this thread wakes. If generation_ was 4 on joining, the finish that makes it 5 ends the
      // wait.
      cv_.wait(lock, [&] { return generation_ != joined; });
      return last_ok_;
    }
    in_flight_ = true;
  }
  const bool ok = read_once(list_only);
  finish(ok);
  return ok;
}

void CatalogueRefresher::request_refresh(bool list_only, Done done) {
  std::lock_guard lock(mu_);
  if (done) waiters_.push_back(std::move(done));
  if (in_flight_) return;  // the running read answers this request too
  in_flight_ = true;
  // The slot is taken before the worker starts, so no second read can begin in
  // between; the previous job (if any) has already finished its read.
  worker_.start([this, list_only](std::stop_token) { finish(read_once(list_only)); });
}

void CatalogueRefresher::finish(bool ok) {
  std::vector<Done> waiters;
  {
    std::lock_guard lock(mu_);
    in_flight_ = false;
    last_ok_ = ok;
    ++generation_;
    waiters.swap(waiters_);
  }
  cv_.notify_all();
  if (waiters.empty()) return;
  needs_.dispatcher.post_guarded(life_, [waiters = std::move(waiters), ok] {
    for (const Done& d : waiters) d(ok);
  });
}

bool CatalogueRefresher::read_once(bool list_only) {
  CatalogueService& catalogue = needs_.catalogue;
  const auto before = catalogue.selection();
  if (before->refreshed_at && needs_.clock.now_ms() - *before->refreshed_at < kIntervalMs) return true;

  const CatalogueConnection& c = catalogue.connection();
  if (c.db_host.empty()) return false;
  RemoteConnection connection{c.db_host,
                              c.db_user,
                              c.db_password,
                              c.db_name,
                              static_cast<unsigned>(c.db_port),
                              needs_.connect_timeout_s,
                              needs_.read_timeout_s};
  RemoteReadRequest request;
  request.uid = needs_.uid;
  request.list_only = list_only;
  request.earlier = config_;
  auto read = read_remote_catalogue(connection, request);
  if (!read) return false;
  {
    std::lock_guard lock(mu_);
    ++reads_;
  }

  std::error_code ec;
  std::filesystem::create_directories(needs_.html_dir, ec);

  // The settings of the row (or the earlier ones when the query failed), the
  // real-name decision with its region lookup: all before the one update.
  bool realname = before->realname_required;
  std::vector<std::string> regions = before->realname_regions;
  if (!list_only) {
    config_ = read->config;
    realname = decide_realname(config_, needs_.lookup_region);
    if (config_.smrz == "0") regions = split_gbk(config_.smdq, ",");
  }

  const std::string page = render_games_page(read->games, needs_.page_options);
  write_file_atomic(needs_.html_dir / "games.html", page);

  const int64_t now = needs_.clock.now_ms();
  std::optional<CatalogueConfiguration> config;
  if (!list_only)
    config = CatalogueConfiguration{realname, config_.smrzapiurl, regions, config_.yhxy, config_.yszc, config_.kfurl};
  catalogue.apply_refresh(std::move(read->games), now, config);

  if (!list_only && needs_.on_notice)
    needs_.dispatcher.post_guarded(life_, [fn = needs_.on_notice, gg = config_.gg] { fn(gg); });
  return true;
}

}  // namespace quorvix
