#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <functional>
#include <set>
#include <thread>

#include "base/files.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "catalogue/local_db.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

// Direct access to the file, to check what the launcher wrote and to set up
// states the launcher never makes itself.
class RawDb {
 public:
  // The create flag lets a test make the file before the launcher opens the folder. A failed open
  // is recorded with ADD_FAILURE because the fatal ASSERT macros cannot be used in a constructor.
  explicit RawDb(const fs::path& file) {
    if (sqlite3_open_v2(path_to_utf8(file).c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
      ADD_FAILURE() << "cannot open " << file;
  }
  ~RawDb() { sqlite3_close(db_); }
  // Rows joined with "|" between columns and ";" between rows.
  std::string query(const std::string& sql) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    // A statement that does not compile yields "error", so it cannot pass for a query without
    // rows, which yields an empty string.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "error";
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (!out.empty()) out += ";";
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) out += "|";
        const unsigned char* t = sqlite3_column_text(st, i);
        // SQLite returns a null pointer for a NULL column, which must not be appended as a C
        // string.
        out += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
    }
    sqlite3_finalize(st);
    return out;
  }
  void exec(const std::string& sql) {
    // A fatal failure here returns from exec only; the calling test goes on.
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The order of a directory listing is unspecified, so callers compare a single name or just the
// number of names.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(path_to_utf8(e.path().filename()));
  return names;
}

TEST(LocalDb, FreshFolderGetsTheTemplate) {
  test::TempDir dir;
  LocalDb db = open_local_db(dir.path());
  ASSERT_TRUE(db.is_open());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Gamerelated.db"});  // no temporary, no stand-in library
  EXPECT_EQ(db.load_user_text(), "601350941");
  // An empty list reads as "0", not as an empty string.
  EXPECT_EQ(db.list_favourites(), "0");
  EXPECT_EQ(db.list_recent(), "0");

  RawDb raw(dir / "Gamerelated.db");
  EXPECT_EQ(raw.query("PRAGMA page_size"), "1024");
  EXPECT_EQ(raw.query("PRAGMA encoding"), "UTF-8");
  // SQLite adds sqlite_sequence itself for the AUTOINCREMENT column. It sorts last because the
  // default order compares bytes, and capitals come before small letters.
  EXPECT_EQ(raw.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            "LatelyGame;LikeGame;User;sqlite_sequence");
  EXPECT_EQ(raw.query("SELECT id, usertext FROM User"), "1|601350941");
  EXPECT_EQ(raw.query("SELECT name, seq FROM sqlite_sequence"), "User|1");
  EXPECT_EQ(raw.query("SELECT count(*) FROM LikeGame"), "0");
  EXPECT_EQ(raw.query("SELECT count(*) FROM LatelyGame"), "0");
  // The declared constraints hold.
  EXPECT_NE(raw.query("SELECT sql FROM sqlite_master WHERE name = 'User'").find("AUTOINCREMENT"), std::string::npos);
  EXPECT_EQ(raw.query("SELECT count(*) FROM sqlite_master WHERE type = 'index'"), "3");
  EXPECT_EQ(raw.query("PRAGMA integrity_check"), "ok");
}

TEST(LocalDb, FavouritesAndRecentGamesKeepNoDuplicates) {
  test::TempDir dir;
  LocalDb db = open_local_db(dir.path());
  db.add_favourite("12");
  db.add_favourite("12");
  db.add_favourite("7");
  EXPECT_EQ(db.list_favourites(), "12,7");
  EXPECT_TRUE(db.is_favourite("12"));
  EXPECT_TRUE(db.is_favourite("0012"));  // the same integer
  EXPECT_FALSE(db.is_favourite("8"));
  // Removing an id that is not in the list changes nothing.
  db.remove_favourite("99");
  EXPECT_EQ(db.list_favourites(), "12,7");
  db.remove_favourite("12");
  EXPECT_EQ(db.list_favourites(), "7");
  EXPECT_FALSE(db.is_favourite("12"));

  db.add_recent("3");
  db.add_recent("3");
  db.add_recent("601350941");
  EXPECT_EQ(db.list_recent(), "3,601350941");
  EXPECT_TRUE(db.is_recent("3"));
  EXPECT_FALSE(db.is_recent("7"));
  EXPECT_EQ(db.list_favourites(), "7");  // the tables are separate

  // Everything is in the file, stored as integers.
  LocalDb again = open_local_db(dir.path());
  // The first connection is still open here, so the second can see these rows only because each
  // change was already committed.
  EXPECT_EQ(again.list_recent(), "3,601350941");
  RawDb raw(dir / "Gamerelated.db");
  EXPECT_EQ(raw.query("SELECT typeof(id) FROM LikeGame"), "integer");
}

TEST(LocalDb, IdsThatAreNotPlainNumbersAreRefused) {
  test::TempDir dir;
  LocalDb db = open_local_db(dir.path());
  db.add_favourite("1");
  db.add_recent("1");
  // Row 1 is stored in both tables, so reading "1 ", "+1" or "1.0" as the number 1 would show as a
  // hit or as a lost favourite. The twenty nines do not fit into 64 bits, and the last entry is a
  // full-width digit one in GBK.
  for (const char* id : {"", "1 OR 1=1", "12a", "-1", " 1", "1 ", "+1", "1.0", "1); DROP TABLE LikeGame; --",
                         "99999999999999999999", "\xA3\xB1"}) {
    db.add_favourite(id);
    db.add_recent(id);
    db.remove_favourite(id);
    EXPECT_FALSE(db.is_favourite(id)) << id;
    EXPECT_FALSE(db.is_recent(id)) << id;
  }
  EXPECT_EQ(db.list_favourites(), "1");
  EXPECT_EQ(db.list_recent(), "1");
}

TEST(LocalDb, RememberedTextRoundTripsAsGbkAndIsStoredAsUtf8) {
  test::TempDir dir;
  LocalDb db = open_local_db(dir.path());
  // "O'Brien|中文|'; DROP TABLE user; --" in GBK.
  const std::string text = "O'Brien|\xD6\xD0\xCE\xC4|'; DROP TABLE user; --";
  db.save_user_text(text);
  EXPECT_EQ(db.load_user_text(), text);
  // Saving an empty text is ignored, so the earlier one stays.
  db.save_user_text("");
  EXPECT_EQ(db.load_user_text(), text);

  RawDb raw(dir / "Gamerelated.db");
  EXPECT_EQ(raw.query("SELECT usertext FROM User WHERE id = 1"), "O'Brien|中文|'; DROP TABLE user; --");
  EXPECT_EQ(raw.query("SELECT count(*) FROM User"), "1");
}

TEST(LocalDb, WithoutRowOneSavesAreLostAndLoadsAreEmpty) {
  test::TempDir dir;
  LocalDb db = open_local_db(dir.path());
  {
    RawDb raw(dir / "Gamerelated.db");
    raw.exec("DELETE FROM User WHERE id = 1");
  }
  EXPECT_EQ(db.load_user_text(), "");
  // Saving changes row 1 but does not insert it, which is why the count below is still 0.
  db.save_user_text("new text");
  EXPECT_EQ(db.load_user_text(), "");
  RawDb raw(dir / "Gamerelated.db");
  EXPECT_EQ(raw.query("SELECT count(*) FROM User"), "0");
}

TEST(LocalDb, AnExistingFileIsNeverReplaced) {
  test::TempDir dir;
  {
    RawDb raw(dir / "Gamerelated.db");
    // Only one of the launcher's tables exists, so anything that opening the folder added would
    // show in the schema listing below.
    raw.exec("CREATE TABLE LikeGame (id INTEGER UNIQUE); INSERT INTO LikeGame VALUES (5);");
  }
  LocalDb db = open_local_db(dir.path());
  EXPECT_EQ(db.list_favourites(), "5");
  // The missing tables make their operations fail quietly.
  db.add_recent("9");
  EXPECT_FALSE(db.is_recent("9"));
  EXPECT_EQ(db.list_recent(), "0");
  db.save_user_text("x");
  EXPECT_EQ(db.load_user_text(), "");
  RawDb raw(dir / "Gamerelated.db");
  // The second name is the index SQLite makes for the UNIQUE column, not something the launcher
  // added.
  EXPECT_EQ(raw.query("SELECT name FROM sqlite_master"), "LikeGame;sqlite_autoindex_LikeGame_1");

  // The template writer refuses an existing target and cleans up after itself.
  ASSERT_TRUE(write_file_atomic(dir / "other.db", "keep"));
  EXPECT_FALSE(create_local_db_template(dir / "other.db"));
  EXPECT_EQ(read_file(dir / "other.db"), "keep");
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
}

TEST(LocalDb, DamagedOrMissingFilesFailQuietly) {
  test::TempDir dir;
  std::string garbage(4096, '\0');
  // The bytes start 7, 138, 13, which is not the header of an SQLite file, so SQLite rejects the
  // content as no database.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 + 7);
  ASSERT_TRUE(write_file_atomic(dir / "Gamerelated.db", garbage));

  LocalDb damaged = open_local_db(dir.path());
  LocalDb missing_folder = open_local_db(dir / "no" / "such");
  LocalDb none;
  // Nothing is claimed about damaged.is_open(): SQLite reads the header only on first access, so
  // opening such a file can succeed.
  EXPECT_FALSE(missing_folder.is_open());
  for (LocalDb* db : {&damaged, &missing_folder, &none}) {
    db->add_favourite("1");
    db->add_recent("1");
    db->remove_favourite("1");
    db->save_user_text("x");
    EXPECT_FALSE(db->is_favourite("1"));
    EXPECT_FALSE(db->is_recent("1"));
    EXPECT_EQ(db->list_favourites(), "0");
    EXPECT_EQ(db->list_recent(), "0");
    EXPECT_EQ(db->load_user_text(), "");
  }
  EXPECT_EQ(read_file(dir / "Gamerelated.db"), garbage);
  EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(LocalDb, TwoThreadsShareTheConnection) {
  test::TempDir dir;
  LocalDb db = open_local_db(dir.path());
  constexpr int kIds = 300;
  auto hammer = [&](int offset) {
    for (int i = 0; i < kIds; ++i) {
      // Both threads cover 1 to 300 from different starting points. With offset 150, i = 0 gives
      // 151, i = 149 gives 300 and i = 150 wraps to 1, so each id is added twice, once by each
      // thread.
      const std::string id = std::to_string((i + offset) % kIds + 1);
      db.add_favourite(id);
      EXPECT_TRUE(db.is_favourite(id));
      db.add_recent(id);
      (void)db.list_recent();
      if (i % 50 == 0) db.save_user_text("t" + id);
    }
  };
  std::thread a(hammer, 0), b(hammer, kIds / 2);
  a.join();
  b.join();
  auto parts = split_gbk(db.list_favourites(), ",");
  EXPECT_EQ(parts.size(), static_cast<size_t>(kIds));
  // The list and the set both holding 300 entries means that no id is missing and none is doubled.
  EXPECT_EQ(std::set<std::string>(parts.begin(), parts.end()).size(), static_cast<size_t>(kIds));
  EXPECT_EQ(split_gbk(db.list_recent(), ",").size(), static_cast<size_t>(kIds));
  EXPECT_EQ(db.load_user_text().front(), 't');
}

}  // namespace
}  // namespace quorvix

namespace quorvix {
namespace {

TEST(LocalDb, ALockedFileFailsQuietlyAndKeepsItsRows) {
  test::TempDir dir;
  LocalDb db = open_local_db(dir.path());
  db.add_favourite("5");
  {
    // Another program holds the file exclusively: changes are lost, reads fail
    // quietly, nothing waits.
    RawDb other(dir / "Gamerelated.db");
    other.exec("BEGIN EXCLUSIVE");
    db.add_favourite("6");
    db.save_user_text("while locked");
    // With a rollback journal an exclusive transaction shuts out readers too, so even the stored
    // "5" reads as absent.
    EXPECT_FALSE(db.is_favourite("5"));
    EXPECT_EQ(db.list_favourites(), "0");
    other.exec("ROLLBACK");
  }
  // The same connection works again once the lock is gone, and the refused "6" is not added
  // afterwards.
  EXPECT_EQ(db.list_favourites(), "5");
  EXPECT_EQ(db.load_user_text(), "601350941");
}

}  // namespace
}  // namespace quorvix

#ifndef _WIN32
// File modes and owners. On Windows the profile's access list keeps the file
// private; only the refusal of a link is the launcher's.
namespace quorvix {
namespace {

unsigned mode_of(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The remembered registration text is private: the database and its journal are
// the user's alone, with the usual umask too.
TEST(LocalDb, TheFileAndItsJournalAreTheUsersAlone) {
  struct UsualUmask {
    mode_t old = ::umask(022);
    ~UsualUmask() { ::umask(old); }
  } umask_022;
  test::TempDir dir;
  const fs::path file = dir / "Gamerelated.db";
  {
    LocalDb db = open_local_db(dir.path());
    ASSERT_TRUE(db.is_open());
    EXPECT_EQ(mode_of(file), 0600u);
    db.save_user_text("account\tname");
    EXPECT_EQ(mode_of(file), 0600u);
    // A write in progress keeps its journal; SQLite gives it the file's mode.
    RawDb raw(file);
    raw.exec("BEGIN; UPDATE user SET usertext = 'x' WHERE id = 1;");
    EXPECT_EQ(mode_of(dir / "Gamerelated.db-journal"), 0600u);
    raw.exec("ROLLBACK");
  }

  // A file an earlier version left readable, with its journal, is narrowed.
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(create_new_file(dir / "Gamerelated.db-journal"));
  ::chmod((dir / "Gamerelated.db-journal").c_str(), 0644);
  LocalDb again = open_local_db(dir.path());
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(dir / "Gamerelated.db-journal"), 0600u);
  EXPECT_EQ(again.load_user_text(), "account\tname");
}

// A link or another account's file at the name is neither used nor changed: the
// launcher runs without its database, as when the file cannot be opened.
TEST(LocalDb, ALinkOrAForeignFileIsNotOpened) {
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void(const fs::path& dir, const fs::path& elsewhere)> plant;
  };
  const Case cases[] = {
      {"link to a database elsewhere", false,
       [](const fs::path& dir, const fs::path& elsewhere) { fs::create_symlink(elsewhere, dir / "Gamerelated.db"); }},
      {"link as the journal", false,
       [](const fs::path& dir, const fs::path& elsewhere) {
         ASSERT_TRUE(create_local_db_template(dir / "Gamerelated.db"));
         fs::create_symlink(elsewhere, dir / "Gamerelated.db-journal");
       }},
      {"another account's file", true,
       [](const fs::path& dir, const fs::path& elsewhere) {
         fs::copy_file(elsewhere, dir / "Gamerelated.db");
         ASSERT_EQ(::chown((dir / "Gamerelated.db").c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chmod((dir / "Gamerelated.db").c_str(), 0666), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    test::TempDir dir;
    fs::create_directory(dir / "launcher");
    const fs::path elsewhere = dir / "elsewhere.db";
    ASSERT_TRUE(create_local_db_template(elsewhere));
    ::chmod(elsewhere.c_str(), 0644);
    const auto before = read_file(elsewhere);
    c.plant(dir / "launcher", elsewhere);

    LocalDb db = open_local_db(dir / "launcher");
    EXPECT_FALSE(db.is_open());
    db.save_user_text("private");
    EXPECT_EQ(mode_of(elsewhere), 0644u);
    EXPECT_EQ(read_file(elsewhere), before);
  }
}

}  // namespace
}  // namespace quorvix
#endif
