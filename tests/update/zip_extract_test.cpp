#include <gtest/gtest.h>

#include <set>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "support/test_support.hpp"
#include "update/update_settings.hpp"
#include "update/zip_extract.hpp"
#include "zip_fixture.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

// Directories get a trailing slash, so a folder and a file of the same name cannot be confused.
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
  // The first eight entries are refused, including a//b.txt and ./dot.txt, which would stay inside
  // but have an empty or dot part.
  EXPECT_EQ(r.skipped.size(), 8u);
  EXPECT_EQ(r.failed, 0);
  // The tree is taken from the parent of the target, so an entry that escaped by one level would
  // show up. Names without the UTF-8 flag are read as GBK.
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
  EXPECT_EQ(r.fault, ZipFault::bad_entry);
  EXPECT_TRUE(r.written.empty());
  EXPECT_EQ(read_file(target / "big.bin"), "OLD CONTENT");
  EXPECT_EQ(tree(target), std::set<std::string>{"big.bin"});  // no temporary left behind
}

// Sets the size entry `name` declares, in its local header and in the central
// directory, as a lying archive would.
std::string with_declared_size(std::string zip, const std::string& name, uint32_t size) {
  auto put32 = [&](size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  const std::string local("PK\x03\x04", 4), central("PK\x01\x02", 4);
  for (size_t at = zip.find(local); at != std::string::npos; at = zip.find(local, at + 4))
    if (zip.compare(at + 30, name.size(), name) == 0) put32(at + 22);
  for (size_t at = zip.find(central); at != std::string::npos; at = zip.find(central, at + 4))
    if (zip.compare(at + 46, name.size(), name) == 0) put32(at + 24);
  return zip;
}

struct LimitCase {
  const char* what;
  std::string zip;
  ZipLimits limits;
  ZipFault fault;
};

std::vector<LimitCase> limit_cases() {
  auto limits = [](uint64_t entries, uint64_t total, uint64_t ratio) {
    ZipLimits l;
    l.max_entries = entries;
    l.max_total_bytes = total;
    l.max_ratio = ratio;
    l.ratio_floor_bytes = 0;
    return l;
  };
  // Every archive starts with entries that pass, so a refusal must take them back.
  const std::vector<test::ZipEntry> good = {{"old.txt", "NEW"}, {"sub/new.txt", "new"}, {"folder/", ""}};
  auto with = [&](std::vector<test::ZipEntry> more) {
    std::vector<test::ZipEntry> all = good;
    all.insert(all.end(), more.begin(), more.end());
    return test::make_zip(all);
  };
  const std::string zeros(1 << 20, '\0');
  return {
      {"one entry too many", with({{"last.txt", "x"}}), limits(3, 1 << 20, 0), ZipFault::too_many_entries},
      {"declared sizes over the total", with({{"big.bin", std::string(5000, 'b')}}), limits(10, 4096, 0),
       ZipFault::too_large},
      {"1 MiB of zeros from a few KiB", with({{"zeros.bin", zeros}}), limits(10, uint64_t{1} << 40, 100),
       ZipFault::too_large},
      {"an entry that inflates beyond its declared size",
       with_declared_size(with({{"lie.bin", std::string(100000, 'x')}}), "lie.bin", 1000), limits(10, 1 << 20, 0),
       ZipFault::bad_entry},
  };
}

TEST(ZipExtract, AnArchiveOverALimitIsRefusedWholeAndChangesNothing) {
  for (const LimitCase& c : limit_cases()) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path target = dir / "game";
    fs::create_directories(target);
    ASSERT_TRUE(write_file_atomic(target / "old.txt", "OLD"));
    const std::set<std::string> before = tree(dir.path());
    const ZipReport r = extract_zip(c.zip, target, c.limits);
    EXPECT_EQ(r.fault, c.fault) << zip_fault_name(r.fault);
    EXPECT_TRUE(r.written.empty());
    EXPECT_EQ(tree(dir.path()), before);
    EXPECT_EQ(read_file(target / "old.txt"), "OLD");
    // A folder that was not there is not left behind either.
    EXPECT_EQ(extract_zip(c.zip, dir / "new" / "game", c.limits).fault, c.fault);
    EXPECT_FALSE(fs::exists(dir / "new"));
  }
}

TEST(ZipExtract, ExtractedAgainOnlyFilesThatDifferAreRewritten) {
  test::TempDir dir;
  const fs::path target = dir / "game";
  // Longer than one read: the bytes that matched before the first difference are kept.
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 >> 3);
  const std::string zip = test::make_zip({{"same.txt", "same"},
                                          {"sub/changed.txt", "patch"},
                                          {"empty.txt", ""},
                                          {"big.bin", big},
                                          {"twice.txt", "first"},
                                          {"twice.txt", "last"}});
  ASSERT_EQ(extract_zip(zip, target).written.size(), 5u);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const char* f : {"same.txt", "sub/changed.txt", "empty.txt"}) fs::last_write_time(target / f, old_time);
  ASSERT_TRUE(write_file_atomic(target / "sub" / "changed.txt", "patcH"));  // same size, other bytes
  std::string big_changed = big;
  big_changed.back() = 'Z';
  ASSERT_TRUE(write_file_atomic(target / "big.bin", big_changed));

  // As the file system keeps it (its clock may be coarser than the one asked with).
  const auto same_time = fs::last_write_time(target / "same.txt");
  const auto empty_time = fs::last_write_time(target / "empty.txt");

  const ZipReport again = extract_zip(zip, target);
  EXPECT_EQ(again.fault, ZipFault::none);
  EXPECT_EQ(again.written, (std::vector<fs::path>{fs::path("sub") / "changed.txt", "big.bin"}));
  // A name stored twice ends as its last entry, though its first differs from the disk.
  EXPECT_EQ(read_file(target / "twice.txt"), "last");
  EXPECT_EQ(read_file(target / "sub" / "changed.txt"), "patch");
  EXPECT_EQ(read_file(target / "big.bin"), big);
  EXPECT_EQ(fs::last_write_time(target / "same.txt"), same_time);
  EXPECT_EQ(fs::last_write_time(target / "empty.txt"), empty_time);
  EXPECT_EQ(tree(target),
            (std::set<std::string>{"same.txt", "sub/", "sub/changed.txt", "empty.txt", "big.bin", "twice.txt"}));
}

TEST(ZipExtract, TheLimitsComeFromTheUpdateSettings) {
  auto doc = SettingsDocument::parse(R"({"zip_max_entries": 7, "zip_max_unpacked": 9000, "block_max_unpacked": 5000,
                                        "block_max_plugins": 3, "unpack_max_ratio": 0})")
                 .value();
  const UpdateSettings s = read_update_settings(doc).value();
  EXPECT_EQ(s.archive_limits.max_entries, 7u);
  EXPECT_EQ(s.archive_limits.max_total_bytes, 9000u);
  EXPECT_EQ(s.block_limits.max_unpacked, 5000u);
  EXPECT_EQ(s.block_limits.max_plugins, 3u);
  // One ratio for archives and blocks, and the block's archive has the archive limits.
  EXPECT_EQ(s.block_limits.max_ratio, 0u);
  EXPECT_EQ(s.block_limits.archive.max_entries, 7u);
  for (const char* bad :
       {R"({"zip_max_entries": 0})", R"({"block_max_unpacked": 4294967296})", R"({"unpack_max_ratio": -1})"}) {
    auto d = SettingsDocument::parse(bad).value();
    EXPECT_FALSE(read_update_settings(d)) << bad;
  }
}

TEST(ZipExtract, BytesThatAreNoArchiveWriteNothing) {
  test::TempDir dir;
  // Empty input, a bare entry signature and plain filler all fail to open, before the target
  // folder is created.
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
