#pragma once
// refresh_catalogue: one read of the operator's remote database into the
// catalogue service, with the games page written from it.
//
// Invariants:
//   - at most one read runs at a time; a refresh asked for while one runs joins
//     it and gets that read's result, so the database is never read twice at once;
//   - a read that succeeded less than kIntervalMs ago (on the Clock) makes the
//     next refresh a free success without contacting the database;
//   - the game list, the settings fields and the time of the read are replaced
//     in one update of the service, so a reader never sees half a catalogue;
//   - the read itself never runs on the UI thread: request_refresh hands it to a
//     worker and delivers the result through the Dispatcher; refresh_catalogue
//     blocks and is for worker threads (the start-up worker).
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "base/life_token.hpp"
#include "base/worker.hpp"
#include "catalogue/catalogue_service.hpp"
#include "catalogue/pages.hpp"
#include "catalogue/remote_catalogue.hpp"

namespace quorvix {

// Real-name decision of a `config` row: smrz other than "0" requires it;
// otherwise it is required when the looked-up region text contains one of the
// comma-separated smdq names. `lookup_region` is called only when the answer
// depends on it.
bool decide_realname(const RemoteConfig& config, const std::function<std::string()>& lookup_region);

class CatalogueRefresher {
 public:
  static constexpr int64_t kIntervalMs = 30'000;

  // Called on the UI thread (through the dispatcher) after a read that
  // contacted the database: the notice text of the `config` row (only when the
  // read took that row, even when it is empty).
  using NoticeHandler = std::function<void(const std::string& gg)>;

  struct Needs {
    CatalogueService& catalogue;
    Clock& clock;
    Dispatcher& dispatcher;
    std::string uid;                 // the operator's id (AttachedConfig)
    std::filesystem::path html_dir;  // <launcher folder>/html
    PageOptions page_options;
    // The player's region text (GBK), empty when unknown. Worker thread.
    std::function<std::string()> lookup_region;
    unsigned connect_timeout_s = 10;
    unsigned read_timeout_s = 20;
    NoticeHandler on_notice = nullptr;  // may be empty
  };
  // Called on the UI thread with the result of a requested refresh.
  using Done = std::function<void(bool ok)>;

  explicit CatalogueRefresher(Needs needs);
  // Waits for a running requested read (bounded by the connection timeouts).
  ~CatalogueRefresher();
  CatalogueRefresher(const CatalogueRefresher&) = delete;
  CatalogueRefresher& operator=(const CatalogueRefresher&) = delete;

  // The read on the calling thread; joins a read that runs already. False when
  // the database cannot be used (no host, cannot connect, bad uid). Worker thread.
  bool refresh_catalogue(bool list_only);

  // Runs refresh_catalogue on a worker (or joins the running read) and posts
  // `done` to the UI thread when it ends. Any thread; never blocks.
  void request_refresh(bool list_only, Done done = {});

  // A read runs now. Any thread.
  bool reading() const;
  // Reads that contacted the database so far (operator checks and tests).
  int reads_done() const;

 private:
  // Runs one read; the caller holds the in-flight slot.
  bool read_once(bool list_only);
  void finish(bool ok);

  Needs needs_;
  RemoteConfig config_;  // the last `config` row; only the running read touches it

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool in_flight_ = false;
  bool last_ok_ = false;
  uint64_t generation_ = 0;
  int reads_ = 0;
  std::vector<Done> waiters_;
  // Guards what reads post. Declared before the worker: a read makes guards
  // until it is joined, and what it posted never runs once this has gone.
  LifeToken life_;
  SupersedingWorker worker_;  // last: joined before the rest goes
};

}  // namespace quorvix
