#pragma once
// The catalogue subsystem of one launcher: the catalogue service (the catalogue
// and the current game), its remote refresh, the local game database and the
// browser control of the main window (its page addresses, its events and the
// main window's catalogue commands).
//
// Threads: construction, open_local_db and bind_browser run on the UI thread;
// the catalogue service, the refresher and the local database may be used from
// any thread once open (see their headers).
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/browser_bridge.hpp"
#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "catalogue/catalogue_refresh.hpp"
#include "catalogue/catalogue_service.hpp"
#include "catalogue/local_db.hpp"
#include "net/http.hpp"
#include "net/net_settings.hpp"
#include "startup/startup.hpp"
#include "ui/events.hpp"

namespace quorvix {

class CatalogueServices {
 public:
  // The launcher's self-update, started by the start-up check when the launcher
  // on the server differs from this one; it opens the update window and ends
  // the process when that closes. Start-up worker thread.
  using SelfUpdate = std::function<void(const std::string& launcher_url)>;

  // `dispatcher` and `clock` must outlive the services.
  CatalogueServices(CatalogueSettings settings, const NetSettings& net, const StartupFacts& facts, ui::EventBus& events,
                    Dispatcher& dispatcher, Clock& clock, SelfUpdate self_update,
                    CatalogueRefresher::NoticeHandler on_notice);
  ~CatalogueServices();
  CatalogueServices(const CatalogueServices&) = delete;
  CatalogueServices& operator=(const CatalogueServices&) = delete;

  CatalogueService& catalogue() { return catalogue_; }
  const CatalogueService& catalogue() const { return catalogue_; }
  // refresh_catalogue and its interval; the page goes to html_dir().
  CatalogueRefresher& refresher() { return *refresher_; }
  // <launcher folder>/html, where the generated pages and list pictures live.
  std::filesystem::path html_dir() const;

  // Gamerelated.db in the launcher folder (created from its template when
  // missing); closed until open_local_db, and every operation fails quietly
  // until then. UI thread, at the main window's set-up.
  LocalDb& local_db() { return local_db_; }
  void open_local_db();

  // Where the browser control goes for an address the behaviour set (UTF-8).
  std::string browser_address(const std::string& url_gbk) const;

  // Main window set-up, after the desktop shortcut and before the window
  // commands: the browser's events (WebCmd, navigation, document ready), the
  // catalogue timers and the main window's catalogue commands are bound from
  // here on; none is handled before. UI thread.
  void bind_browser(const BrowserBridge::Peers& peers);
  bool browser_bound() const { return bridge_ != nullptr; }
  BrowserBridge* bridge() { return bridge_.get(); }

  // The start-up load found the remote database (the pages are generated here)
  // rather than falling back to the operator's web pages. Any thread.
  bool database_mode() const { return database_mode_.load(); }
  void set_database_mode(bool on) { database_mode_.store(on); }

  const SelfUpdate& self_update() const { return self_update_; }
  // A test's own in place of the launcher's, before the start-up check runs.
  void replace_self_update_for_test(SelfUpdate fn) { self_update_ = std::move(fn); }

 private:
  CatalogueService catalogue_;
  const StartupFacts& facts_;
  ui::EventBus& events_;
  HttpClient lookup_http_;  // the public address lookup of the real-name decision
  LocalDb local_db_;
  std::atomic<bool> database_mode_{false};
  SelfUpdate self_update_;
  std::unique_ptr<BrowserBridge> bridge_;
  std::unique_ptr<CatalogueRefresher> refresher_;  // last: its worker joins first
};

}  // namespace quorvix
