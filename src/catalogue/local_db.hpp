#pragma once
// The local game database, Gamerelated.db in the launcher folder: favourite games
// (LikeGame), launched games (LatelyGame) and the remembered registration text
// (User row 1). Texts at this interface are GBK; the file holds UTF-8.
//
// No operation reports failure: a missing connection, a locked or damaged file or
// a missing table make checks read false, lists read "0", loads read "" and
// changes do nothing. A game id must be a plain decimal number; anything else is
// refused before a statement runs.
//
// Thread safety: every member may be called from any thread at the same time
// (the connection is opened in SQLite's serialized mode; each call prepares its
// own statement). Construction, move and destruction are not concurrent-safe.
#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;

namespace quorvix {

class LocalDb {
 public:
  LocalDb() = default;  // no connection: every operation fails quietly
  ~LocalDb();
  LocalDb(LocalDb&& other) noexcept;
  LocalDb& operator=(LocalDb&& other) noexcept;
  LocalDb(const LocalDb&) = delete;
  LocalDb& operator=(const LocalDb&) = delete;

  bool is_open() const { return db_ != nullptr; }

  bool is_favourite(std::string_view game_id) const;
  void add_favourite(std::string_view game_id);
  void remove_favourite(std::string_view game_id);
  bool is_recent(std::string_view game_id) const;
  void add_recent(std::string_view game_id);
  // Ids joined with "," in the order the database returns them; "0" when empty
  // or unreadable.
  std::string list_favourites() const;
  std::string list_recent() const;
  // usertext of User row 1; "" when the row is missing or unreadable.
  std::string load_user_text() const;
  // Updates User row 1 when `text` is not empty; never inserts a row.
  void save_user_text(std::string_view text);

 private:
  friend LocalDb open_local_db(const std::filesystem::path& launcher_dir);
  explicit LocalDb(sqlite3* db) : db_(db) {}

  sqlite3* db_ = nullptr;
};

// File name of the database inside the launcher folder.
inline constexpr const char* kLocalDbFileName = "Gamerelated.db";

// Creates Gamerelated.db from the template when it is missing (never replacing an
// existing file, never leaving a half-written one), then opens it read-write
// without the create flag. The file and its side files are the user's alone
// (0600; an existing wider file is narrowed); a link or another account's file at
// the name is not opened. A failed open gives a LocalDb without connection.
// `launcher_dir` is a filesystem path (convert GBK texts with gbk_path()).
LocalDb open_local_db(const std::filesystem::path& launcher_dir);

// Writes the template database (the initial content) to `file`, which must not
// exist. Exposed for tests and tools; open_local_db uses it.
bool create_local_db_template(const std::filesystem::path& file);

}  // namespace quorvix
