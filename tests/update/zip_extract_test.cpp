#include <gtest/gtest.h>

#include <set>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "support/test_support.hpp"
#include "update/zip_extract.hpp"
#include "zip_fixture.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.insert(e.path().lexically_relative(root).generic_string() + (e.is_directory() ? "/" : ""));
  return out;
}

TEST(ZipExtract, EntriesThatWouldLeaveTheFolderAreSkipped) {
  test::TempDir dir;
  const fs::path target = dir / "game";
  const std::string zip = test::make_zip({
      {"../up.txt", "x"},
      {"/abs.txt", "x"},
      {"sub/../../up2.txt", "x"},
      {"..\\win.txt", "x"},
      {"C:/drive.txt", "x"},
      {"C:drive2.txt", "x"},
      {"a//b.txt", "x"},
      {"./dot.txt", "x"},
      {"ok/inner.txt", "inner"},
      {"folder/", ""},
      {"win\\style.txt", "w"},
      {utf8_to_gbk("补丁.txt"), "gbk"},
      {"名字.txt", "utf8", true},
  });
  const ZipReport r = extract_zip(zip, target);
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.skipped.size(), 8u);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(tree(dir.path()),
            (std::set<std::string>{"game/", "game/ok/", "game/ok/inner.txt", "game/folder/", "game/win/",
                                   "game/win/style.txt", "game/补丁.txt", "game/名字.txt"}));
}

TEST(ZipExtract, AnEntryThatFailsItsCheckLeavesTheOldFileWhole) {
  test::TempDir dir;
  const fs::path target = dir / "game";
  fs::create_directories(target);
  ASSERT_TRUE(write_file_atomic(target / "big.bin", "OLD CONTENT"));
  std::string payload(300000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7919) >> 5);
  std::string zip = test::make_zip({{"big.bin", payload}});
  // Flip one byte of the stored data: the entry inflates (partly or whole) into
  // its temporary file before the digest check fails at the end.
  zip[zip.size() / 2] = static_cast<char>(zip[zip.size() / 2] ^ 0x55);
  const ZipReport r = extract_zip(zip, target);
  EXPECT_EQ(r.failed, 1);
  EXPECT_TRUE(r.written.empty());
  EXPECT_EQ(read_file(target / "big.bin"), "OLD CONTENT");
  EXPECT_EQ(tree(target), std::set<std::string>{"big.bin"});  // no temporary left behind
}

TEST(ZipExtract, BytesThatAreNoArchiveWriteNothing) {
  test::TempDir dir;
  for (const std::string& bytes : {std::string(), std::string("PK\x03\x04 not really"), std::string(100, 'z')}) {
    const ZipReport r = extract_zip(bytes, dir / "game");
    EXPECT_FALSE(r.opened);
    EXPECT_FALSE(fs::exists(dir / "game"));
  }
}

// A name flagged as UTF-8 that is not (cut, overlong, a surrogate, past
// U+10FFFF) is refused: no system-independent file name exists for it, and on
// Windows making one throws.
TEST(ZipExtract, AFlaggedNameThatIsNotUtf8IsSkipped) {
  test::TempDir dir;
  const ZipReport r = extract_zip(test::make_zip({
                                      {"\xC3(.txt", "x", true},
                                      {"ok/\xC0\x80.txt", "x", true},
                                      {"\xED\xA0\x80.txt", "x", true},
                                      {"\xF4\x90\x80\x80.txt", "x", true},
                                      {"\xF0\x9F\x98\x80.txt", "emoji", true},
                                  }),
                                  dir / "game");
  EXPECT_EQ(r.skipped.size(), 4u);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(tree(dir / "game"), (std::set<std::string>{"\xF0\x9F\x98\x80.txt"}));
}

}  // namespace
}  // namespace quorvix
