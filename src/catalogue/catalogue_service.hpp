#pragma once
// CatalogueService: the one owner of the catalogue and of the current game.
//
// Readers on any thread take the selection as a snapshot (shared_ptr to const):
// a snapshot never changes, and a writer replaces the whole selection at once, so
// a reader never sees half an update (a new game's list source with the old
// game's mode, say). Writers serialise among themselves, so two updates from
// different threads never lose one another.
//
// The connection settings are deciphered once at the main window's set-up (UI
// thread) before any worker starts; afterwards they are only read.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "catalogue/catalogue_settings.hpp"
#include "catalogue/selection_snapshot.hpp"

namespace quorvix {

struct CatalogueConnection {
  std::string db_host, db_user, db_password, db_name;
  int32_t db_port = 3306;
  std::string web_base;  // web prefix + db_host
};

class CatalogueService {
 public:
  explicit CatalogueService(CatalogueSettings settings);

  const CatalogueSettings& settings() const { return settings_; }

  // The current selection. Any thread.
  std::shared_ptr<const GameSelection> selection() const;
  // Replaces the selection as a whole. Any thread.
  void publish(GameSelection next);
  // Copies the selection, lets `change` edit the copy and publishes it; updates
  // are serialised, so none is lost. `change` must not call back into the
  // service. Any thread.
  void update(const std::function<void(GameSelection&)>& change);

  // Deciphers the connection settings; web_base := prefix + host. UI thread.
  void open_connection();
  const CatalogueConnection& connection() const { return connection_; }

  // The catalogue page has been opened at least once / its first navigation is
  // still to come. UI thread.
  bool catalogue_opened() const { return catalogue_opened_; }
  void set_catalogue_opened(bool on) { catalogue_opened_ = on; }
  bool navigation_pending() const { return navigation_pending_; }
  void set_navigation_pending(bool on) { navigation_pending_ = on; }

 private:
  CatalogueSettings settings_;
  CatalogueConnection connection_;
  mutable std::mutex mu_;  // guards the pointer, not the (immutable) selection
  std::mutex writers_;     // serialises update()
  std::shared_ptr<const GameSelection> selection_;
  bool catalogue_opened_ = false;
  bool navigation_pending_ = true;
};

}  // namespace quorvix
