#pragma once
// CatalogueService: the one owner of the catalogue and of the current game.
// Every change goes through one of its named writers.
//
// Readers on any thread take the selection as a snapshot (shared_ptr to const):
// a snapshot never changes, and a writer replaces the whole selection at once, so
// a reader never sees half an update (a new game's list source with the old
// game's mode, say). Writers serialise among themselves, so two updates from
// different threads never lose one another.
//
// The connection settings are deciphered once at the main window's set-up (UI
// thread) before any worker starts; afterwards they are only read.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_settings.hpp"
#include "catalogue/selection_snapshot.hpp"

namespace quorvix {

struct CatalogueConnection {
  std::string db_host, db_user, db_password, db_name;
  int32_t db_port = 3306;
  std::string web_base;  // web prefix + db_host
};

// What the operator's configuration says of real names and its pages. A value
// left empty keeps the one the selection holds.
struct CatalogueConfiguration {
  bool realname_required = false;
  std::string realname_api_url;
  std::optional<std::vector<std::string>> realname_regions = std::nullopt;
  std::optional<std::string> agreement_url = std::nullopt, privacy_url = std::nullopt, support_url = std::nullopt;
};

class CatalogueService {
 public:
  explicit CatalogueService(CatalogueSettings settings);

  const CatalogueSettings& settings() const { return settings_; }

  // The current selection. Any thread.
  std::shared_ptr<const GameSelection> selection() const;
  // Replaces the selection as a whole (a test arranging one). Any thread.
  void publish(GameSelection next);

  // The writers. Each publishes a new selection at once; they are serialised,
  // so none loses another's change. Any thread.
  //
  // The catalogue's default game becomes the current game and the home game.
  void make_default_game(const CurrentGame& game);
  // The home game becomes the current game again.
  void select_home_game();
  // A game chosen on the page: it has begun (no longer before the first
  // selection), its folder is taken, and then (unless the same game stays) the
  // rest of it.
  void set_before_first_selection(bool before);
  void set_current_folder(const std::string& folder);
  void select_game(const CurrentGame& game);
  // The current game's id is forgotten, so choosing it again starts it again.
  void forget_current_id();
  // The page the browser shows as the catalogue.
  void set_catalogue_url(const std::string& url);
  // The operator's configuration from its web service.
  void apply_configuration(const CatalogueConfiguration& config);
  // A refresh of the catalogue: its games, when, and (unless it read the list
  // only) the configuration, all in one change.
  void apply_refresh(std::vector<GameEntry> games, int64_t refreshed_at,
                     const std::optional<CatalogueConfiguration>& config);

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
  // Copies the selection, lets `change` edit the copy and publishes it.
  void update(const std::function<void(GameSelection&)>& change);

  CatalogueSettings settings_;
  CatalogueConnection connection_;
  mutable std::mutex mu_;  // guards the pointer, not the (immutable) selection
  std::mutex writers_;     // serialises update()
  std::shared_ptr<const GameSelection> selection_;
  bool catalogue_opened_ = false;
  bool navigation_pending_ = true;
};

}  // namespace quorvix
