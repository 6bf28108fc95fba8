#pragma once
// The catalogue subsystem of one launcher: the catalogue service (the catalogue
// and the current game), the local game database and the browser control of the
// main window (its page addresses and its WebCmd calls).
//
// Threads: construction, open_local_db and bind_browser run on the UI thread;
// the catalogue service and the local database may be used from any thread once
// open (see their headers).
#include <string>

#include "catalogue/catalogue_service.hpp"
#include "catalogue/local_db.hpp"
#include "startup/startup.hpp"
#include "ui/events.hpp"

namespace quorvix {

class CatalogueServices {
 public:
  CatalogueServices(CatalogueSettings settings, const StartupFacts& facts, ui::EventBus& events);

  CatalogueService& catalogue() { return catalogue_; }
  const CatalogueService& catalogue() const { return catalogue_; }

  // Gamerelated.db in the launcher folder (created from its template when
  // missing); closed until open_local_db, and every operation fails quietly
  // until then. UI thread, at the main window's set-up.
  LocalDb& local_db() { return local_db_; }
  void open_local_db();

  // Where the browser control goes for an address the behaviour set (UTF-8).
  std::string browser_address(const std::string& url_gbk) const;

  // Main window set-up, after the desktop shortcut and before the window
  // commands: the browser's events (WebCmd, navigation, document ready) are
  // bound to the game selection from here on; none is handled before. The
  // game selection is not part of this build yet, so the browser's events are
  // still unhandled. UI thread.
  void bind_browser() { browser_bound_ = true; }
  bool browser_bound() const { return browser_bound_; }

 private:
  CatalogueService catalogue_;
  const StartupFacts& facts_;
  // The browser bridge registers its events here once the catalogue bridge lands.
  [[maybe_unused]] ui::EventBus& events_;
  LocalDb local_db_;
  bool browser_bound_ = false;
};

}  // namespace quorvix
