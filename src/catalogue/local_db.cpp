#include "catalogue/local_db.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "base/private_append_file.hpp"
#include "base/text.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

// The initial content of a new database. page_size and encoding must be set
// before the first table exists.
constexpr const char* kTemplateSql =
    "PRAGMA page_size = 1024;"
    "PRAGMA encoding = 'UTF-8';"
    "BEGIN;"
    "CREATE TABLE LikeGame (id INTEGER UNIQUE);"
    "CREATE TABLE LatelyGame (id INTEGER UNIQUE);"
    "CREATE TABLE User (usertext TEXT NOT NULL, id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE);"
    "INSERT INTO User (usertext, id) VALUES ('601350941', 1);"
    "COMMIT;";

// A game id as the integer it names; nothing for anything but plain decimals
// that fit in 64 bits.
std::optional<int64_t> parse_id(std::string_view id) {
  if (!is_plain_decimal(id)) return std::nullopt;
  int64_t v = 0;
  // Overflow is reported, not wrapped: 9223372036854775808, one above the int64_t maximum, sets ec
  // and so gives nothing.
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), v);
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return v;
}

// One prepared statement, finalised on scope exit.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    // A null connection skips the prepare and leaves stmt_ null, so callers need just one test for
    // both a missing connection and a failed prepare.
    if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

bool exists_with_id(sqlite3* db, const char* sql, std::string_view game_id) {
  auto id = parse_id(game_id);
  if (!id) return false;
  Statement st(db, sql);
  if (!st || sqlite3_bind_int64(st.get(), 1, *id) != SQLITE_OK) return false;
  // A row means the id is present; no row and an error both read as false.
  return sqlite3_step(st.get()) == SQLITE_ROW;
}

void run_with_id(sqlite3* db, const char* sql, int64_t id) {
  Statement st(db, sql);
  if (!st || sqlite3_bind_int64(st.get(), 1, id) != SQLITE_OK) return;
  sqlite3_step(st.get());
}

// Joins the first column of the rows with commas: ids 7 and 12 build "7,12," and the last comma is
// then dropped.
std::string id_list(sqlite3* db, const char* sql) {
  Statement st(db, sql);
  if (!st) return "0";
  std::string out;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(st.get(), 0);
    if (!text) continue;  // a NULL names no game
    out += utf8_to_gbk(reinterpret_cast<const char*>(text));
    out += ',';
  }
  // An error part-way through discards the ids gathered so far, so a partial list is never passed
  // off as the whole one.
  if (rc != SQLITE_DONE) return "0";
  if (!out.empty()) out.pop_back();
  return out.empty() ? "0" : out;
}

// The files SQLite keeps beside a database. It creates each with the database
// file's mode, so a private database has private side files.
constexpr const char* kSideFileSuffixes[] = {"-journal", "-wal", "-shm"};

fs::path side_file(const fs::path& file, const char* suffix) {
  fs::path side = file;
  side += suffix;
  return side;
}

void remove_database_files(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  fs::remove(side_file(file, "-journal"), ec);
}

// The database holds the remembered registration text, so it is the user's
// alone: an existing file (and any side file an earlier run left) is narrowed,
// and a link, a folder or another account's file at one of the names keeps the
// launcher from using the database at all.
bool make_database_private(const fs::path& file) {
  if (make_private_file(file, PrivateFile::existing)) return false;
  for (const char* suffix : kSideFileSuffixes) {
    const fs::path side = side_file(file, suffix);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(side, ec)) && make_private_file(side, PrivateFile::existing)) return false;
  }
  return true;
}

}  // namespace

bool create_local_db_template(const fs::path& file) {
  const fs::path temp = temp_sibling(file);
  // Claim the temporary name first so no other writer can share it; it is
  // private from the start and keeps its mode through the rename.
  if (make_private_file(temp, PrivateFile::create_new)) return false;

  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path_to_utf8(temp).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) ==
            SQLITE_OK;
  ok = ok && sqlite3_exec(db, kTemplateSql, nullptr, nullptr, nullptr) == SQLITE_OK;
  if (sqlite3_close(db) != SQLITE_OK) ok = false;
  if (ok) {
    // The commit synced the data; sync once more so the rename never exposes
    // a file whose content is still in flight.
    ok = sync_file(temp);
  }
  ok = ok && rename_no_replace(temp, file);
  if (!ok) remove_database_files(temp);
  return ok;
}

LocalDb open_local_db(const fs::path& launcher_dir) {
  const fs::path file = launcher_dir / kLocalDbFileName;
  std::error_code ec;
  // symlink_status: a dangling link is an existing entry we must not replace.
  if (!fs::exists(fs::symlink_status(file, ec))) create_local_db_template(file);
  if (!make_database_private(file)) return LocalDb();

  sqlite3* db = nullptr;
  // NOFOLLOW: a link put in the file's place since the check is not opened either.
  if (sqlite3_open_v2(path_to_utf8(file).c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return LocalDb();
  }
  return LocalDb(db);
}

LocalDb::~LocalDb() {
  // Closing a null handle is a no-op, so default-built and moved-from objects need no check.
  sqlite3_close_v2(db_);
}

LocalDb::LocalDb(LocalDb&& other) noexcept : db_(other.db_) {
  other.db_ = nullptr;
}

LocalDb& LocalDb::operator=(LocalDb&& other) noexcept {
  if (this != &other) {
    // The connection held until now must be closed before its pointer is overwritten, or it would
    // leak.
    sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

bool LocalDb::is_favourite(std::string_view game_id) const {
  return exists_with_id(db_, "SELECT 1 FROM LikeGame WHERE id = ?1 LIMIT 1", game_id);
}

void LocalDb::add_favourite(std::string_view game_id) {
  auto id = parse_id(game_id);
  // Two threads can both pass this check; the UNIQUE column then rejects the second insert, and
  // run_with_id ignores that error.
  if (!id || is_favourite(game_id)) return;
  run_with_id(db_, "INSERT INTO LikeGame (id) VALUES (?1)", *id);
}

void LocalDb::remove_favourite(std::string_view game_id) {
  auto id = parse_id(game_id);
  if (!id) return;
  run_with_id(db_, "DELETE FROM LikeGame WHERE id = ?1", *id);
}

bool LocalDb::is_recent(std::string_view game_id) const {
  return exists_with_id(db_, "SELECT 1 FROM LatelyGame WHERE id = ?1 LIMIT 1", game_id);
}

void LocalDb::add_recent(std::string_view game_id) {
  auto id = parse_id(game_id);
  if (!id || is_recent(game_id)) return;
  run_with_id(db_, "INSERT INTO LatelyGame (id) VALUES (?1)", *id);
}

std::string LocalDb::list_favourites() const {
  return id_list(db_, "SELECT id FROM LikeGame");
}

std::string LocalDb::list_recent() const {
  return id_list(db_, "SELECT id FROM LatelyGame");
}

std::string LocalDb::load_user_text() const {
  // SQLite compares table names without case, so "user" finds the table created as User.
  Statement st(db_, "SELECT usertext FROM user WHERE id = 1");
  if (!st || sqlite3_step(st.get()) != SQLITE_ROW) return {};
  const unsigned char* text = sqlite3_column_text(st.get(), 0);
  if (!text) return {};
  // Asked for after sqlite3_column_text, so it is the byte length of the UTF-8 form.
  const int size = sqlite3_column_bytes(st.get(), 0);
  return utf8_to_gbk(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(size)));
}

void LocalDb::save_user_text(std::string_view text) {
  // An empty text leaves the stored one in place, so this method cannot clear it.
  if (text.empty()) return;
  Statement st(db_, "UPDATE user SET usertext = ?1 WHERE id = 1");
  if (!st) return;
  const std::string utf8 = gbk_to_utf8(text);
  // The bind call takes its length as an int, so a longer text is refused before the cast could
  // change its size.
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) return;
  if (sqlite3_bind_text(st.get(), 1, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK) return;
  sqlite3_step(st.get());
}

}  // namespace quorvix
