#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <thread>

#include "base/files.hpp"
#include "base/paths.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(Files, WriteThenReadAndReplace) {
  test::TempDir dir;
  const fs::path f = dir / "a.bin";
  EXPECT_EQ(read_file(f), std::nullopt);
  const std::string bytes(
      "\x00\xFF\r\n\x1A"
      "data",
      9);
  ASSERT_TRUE(write_file_atomic(f, bytes));
  EXPECT_EQ(read_file(f), bytes);
  // Replacing an existing file is the case a plain rename() gets wrong on Windows.
  ASSERT_TRUE(write_file_atomic(f, "second"));
  EXPECT_EQ(read_file(f), "second");
  // A file larger than one read block, of an odd length, comes back whole.
  std::string big(200'001, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(write_file_atomic(f, big));
  EXPECT_EQ(read_file(f), big);
  ASSERT_TRUE(write_file_atomic(f, ""));
  EXPECT_EQ(read_file(f), "");
  EXPECT_EQ(entries(dir.path()), 1u);  // no temporary left behind
  EXPECT_EQ(read_file(dir.path()), std::nullopt);
}

TEST(Files, ReplacingKeepsPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files take their access rules from the folder's ACL, not mode bits";
#else
  test::TempDir dir;
  const fs::path f = dir / "private.ini";
  ASSERT_TRUE(write_file_atomic(f, "a"));
  fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_file_atomic(f, "b"));
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST(Files, LongAndNonAsciiNamesWork) {
  test::TempDir dir;
  const fs::path long_name = dir / std::string(250, 'n');
  ASSERT_TRUE(write_file_atomic(long_name, "long"));
  EXPECT_EQ(read_file(long_name), "long");
  // A long name whose temporary-name cut falls inside a multi-byte character.
  std::string chinese = "a";
  for (int i = 0; i < 50; ++i) chinese += "游";  // 3 bytes each: byte 100 is inside one
  const fs::path wide = dir.path() / path_from_utf8(chinese);
  ASSERT_TRUE(write_file_atomic(wide, "wide"));
  EXPECT_EQ(read_file(wide), "wide");
  EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(Files, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  test::TempDir dir;
  // The target is a directory: the final rename fails.
  fs::create_directory(dir / "target");
  std::error_code ec;
  EXPECT_FALSE(write_file_atomic(dir / "target", "x", &ec));
  EXPECT_TRUE(ec);
  EXPECT_TRUE(fs::is_directory(dir / "target"));
  EXPECT_EQ(entries(dir.path()), 1u);

  // The folder does not exist.
  ec.clear();
  EXPECT_FALSE(write_file_atomic(dir / "no" / "such.txt", "x", &ec));
  EXPECT_TRUE(ec);
}

TEST(Files, FolderWithoutWriteAccessKeepsTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "a read-only attribute does not stop writes into a Windows folder";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  test::TempDir dir;
  fs::create_directory(dir / "ro");
  ASSERT_TRUE(write_file_atomic(dir / "ro" / "keep.txt", "old"));
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(write_file_atomic(dir / "ro" / "keep.txt", "new"));
  EXPECT_EQ(read_file(dir / "ro" / "keep.txt"), "old");
  fs::permissions(dir / "ro", fs::perms::owner_all);
#endif
}

// A finished file (a download) is moved over the old one, never copied when a
// rename can do; every failure leaves both files as they were.
TEST(Files, InstallMovesAFinishedFileIntoPlace) {
  test::TempDir dir;
  const fs::path f = dir / "game.dat";
  ASSERT_TRUE(write_file_atomic(f, "old"));
#ifndef _WIN32
  fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
#endif
  ASSERT_TRUE(write_file_atomic(dir / "temp.bak", "new"));
  ASSERT_TRUE(install_file_atomic(dir / "temp.bak", f));
  EXPECT_EQ(read_file(f), "new");
  EXPECT_FALSE(fs::exists(dir / "temp.bak"));
#ifndef _WIN32
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif

  // Failures: no source, a folder in the target's place, a missing target folder.
  fs::create_directory(dir / "folder");
  ASSERT_TRUE(write_file_atomic(dir / "temp.bak", "next"));
  std::error_code ec;
  EXPECT_FALSE(install_file_atomic(dir / "missing", f, &ec));
  EXPECT_TRUE(ec);
  EXPECT_FALSE(install_file_atomic(dir / "temp.bak", dir / "folder", &ec));
  EXPECT_TRUE(ec);
  EXPECT_FALSE(install_file_atomic(dir / "temp.bak", dir / "no" / "such.dat", &ec));
  EXPECT_EQ(read_file(f), "new");
  EXPECT_EQ(read_file(dir / "temp.bak"), "next");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_EQ(entries(dir.path()), 3u);  // no temporary left behind

#ifndef _WIN32
  // Across file systems the rename cannot work; the file is copied in instead.
  std::error_code shm_ec;
  const fs::path shm = "/dev/shm";
  struct stat a {};
  struct stat b {};
  if (fs::is_directory(shm, shm_ec) && ::stat(shm.c_str(), &a) == 0 && ::stat(dir.path().c_str(), &b) == 0 &&
      a.st_dev != b.st_dev) {
    const fs::path other = shm / ("quorvix-install-" + std::to_string(::getpid()));
    ASSERT_TRUE(write_file_atomic(other, "far"));
    EXPECT_TRUE(install_file_atomic(other, f));
    EXPECT_EQ(read_file(f), "far");
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(entries(dir.path()), 3u);
    fs::remove(other, shm_ec);
  }
#endif
}

TEST(Files, ConcurrentWritersNeverTearTheFile) {
  test::TempDir dir;
  const fs::path f = dir / "shared.txt";
  const std::string a(100000, 'a'), b(50000, 'b');
  std::thread t1([&] {
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(write_file_atomic(f, a));
  });
  std::thread t2([&] {
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(write_file_atomic(f, b));
  });
  for (int i = 0; i < 50; ++i) {
    auto got = read_file(f);
    if (got) {
      EXPECT_TRUE(*got == a || *got == b);
    }
  }
  t1.join();
  t2.join();
  auto last = read_file(f);
  ASSERT_TRUE(last);
  EXPECT_TRUE(*last == a || *last == b);
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A UTF-8 name must name the same file whatever the system's narrow code page.
TEST(Paths, Utf8NamesRoundTripThroughTheFileSystem) {
  test::TempDir dir;
  const std::string name = "游戏 Ωé.txt";
  const fs::path p = dir.path() / path_from_utf8(name);
#ifdef _WIN32
  EXPECT_EQ(p.filename().wstring(), L"\u6E38\u620F \u03A9\u00E9.txt");
#endif
  ASSERT_TRUE(write_file_atomic(p, "x"));
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir.path())) names.push_back(path_to_utf8(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{name});
  EXPECT_EQ(read_file(path_from_utf8(path_to_utf8(p))), "x");
}

// Text written through open_file keeps its newlines as they are ("\n" does not
// become "\r\n", Ctrl-Z does not end a read).
TEST(Paths, OpenFileIsAlwaysBinary) {
  test::TempDir dir;
  const fs::path p = dir / "lines.txt";
  const std::string text(
      "a\nb\r\n\x1A"
      "c",
      7);
  for (const char* mode : {"w", "wb"}) {
    std::FILE* f = open_file(p, mode);
    ASSERT_NE(f, nullptr) << mode;
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(read_file(p), text) << mode;
    f = open_file(p, "r");
    ASSERT_NE(f, nullptr);
    char buf[16];
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), text.size()) << mode;
    std::fclose(f);
  }
}

TEST(Paths, RenamesReplaceOrRefuseAsAsked) {
  test::TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "a", "A"));
  ASSERT_TRUE(write_file_atomic(dir / "b", "B"));
  std::error_code ec;
  EXPECT_FALSE(rename_no_replace(dir / "a", dir / "b"));
  EXPECT_EQ(read_file(dir / "b"), "B");
  EXPECT_TRUE(replace_file(dir / "a", dir / "b", ec)) << ec.message();
  EXPECT_EQ(read_file(dir / "b"), "A");
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_TRUE(rename_no_replace(dir / "b", dir / "c"));
  EXPECT_EQ(read_file(dir / "c"), "A");
  EXPECT_FALSE(replace_file(dir / "missing", dir / "c", ec));
  EXPECT_TRUE(ec);

  EXPECT_TRUE(create_new_file(dir / "new"));
  EXPECT_FALSE(create_new_file(dir / "new"));
  EXPECT_EQ(read_file(dir / "new"), "");
}

}  // namespace
}  // namespace quorvix
