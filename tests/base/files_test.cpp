#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "base/files.hpp"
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
  ASSERT_TRUE(write_file_atomic(f, "second"));
  EXPECT_EQ(read_file(f), "second");
  ASSERT_TRUE(write_file_atomic(f, ""));
  EXPECT_EQ(read_file(f), "");
  EXPECT_EQ(entries(dir.path()), 1u);  // no temporary left behind
  EXPECT_EQ(read_file(dir.path()), std::nullopt);
}

TEST(Files, ReplacingKeepsPermissionsAndLongNamesWork) {
  test::TempDir dir;
  const fs::path f = dir / "private.ini";
  ASSERT_TRUE(write_file_atomic(f, "a"));
  fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_file_atomic(f, "b"));
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const fs::path long_name = dir / std::string(250, 'n');
  ASSERT_TRUE(write_file_atomic(long_name, "long"));
  EXPECT_EQ(read_file(long_name), "long");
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

  // A folder we may not write to (root may write anywhere: skip that part).
  if (::geteuid() != 0) {
    fs::create_directory(dir / "ro");
    ASSERT_TRUE(write_file_atomic(dir / "ro" / "keep.txt", "old"));
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(write_file_atomic(dir / "ro" / "keep.txt", "new"));
    EXPECT_EQ(read_file(dir / "ro" / "keep.txt"), "old");
    fs::permissions(dir / "ro", fs::perms::owner_all);
  }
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

}  // namespace
}  // namespace quorvix
