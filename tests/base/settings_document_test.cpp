/*
 * Loads or parses JSON settings and checks what the typed readers accept, refuse and remember.
 * Each test gets a document first and asserts that it exists, then reads keys through calls that
 * fill a caller's variable and return a result testable as true or false. The document keeps state
 * between those calls: a failed read shows up later in status(), and each key asked for counts as
 * known when unknown_keys() and check_all_known() look for leftovers.
 */
#include "base/settings_document.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>
#include <vector>

#include "base/gbk.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

using test::TempDir;

TEST(SettingsDocument, FilesThatAreNoSettingsAreErrorsNotExceptions) {
  TempDir tmp;
  std::filesystem::create_directory(tmp / "folder");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before load opens it.
  std::ofstream(tmp / "broken.json") << R"({"db_port": )";
  std::ofstream(tmp / "array.json") << R"([1, 2])";
  std::vector<std::pair<std::string, std::string>> cases = {
      {"folder", "not a regular file"},
      {"missing.json", "not found"},
      {"broken.json", "not valid JSON"},
      {"array.json", "not a JSON object"},
  };
#ifndef _WIN32
  // Opening a named pipe for reading would block; Windows has no such file in a folder.
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  cases.push_back({"fifo", "not a regular file"});
#endif
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    auto doc = SettingsDocument::load(tmp / name);
    ASSERT_FALSE(doc);
    EXPECT_NE(doc.error().find((tmp / name).string()), std::string::npos) << doc.error();
    EXPECT_NE(doc.error().find(why), std::string::npos) << doc.error();
  }
}

TEST(SettingsDocument, WholeNumbersOnlyAndWithinTheirRange) {
  // 3306.0 is refused although its value is whole, because it is written as a fraction.
  // 18446744073709551615 is the largest unsigned 64-bit value and would turn into -1 if it were
  // forced into a signed one.
  const std::pair<const char*, bool> cases[] = {
      {"1", true},      {"65535", true},   {"0", false},        {"65536", false}, {"-1", false},
      {"1e300", false}, {"3306.0", false}, {"\"3306\"", false}, {"true", false},  {"18446744073709551615", false},
  };
  for (auto [value, ok] : cases) {
    SCOPED_TRACE(value);
    auto doc = SettingsDocument::parse(std::string(R"({"port": )") + value + "}");
    ASSERT_TRUE(doc);
    int32_t port = 7;
    auto r = doc->integer("port", 1, 65535, port);
    EXPECT_EQ(bool(r), ok);
    if (ok) {
      EXPECT_EQ(port, std::stoi(value));
    } else {
      EXPECT_EQ(port, 7);  // untouched
      EXPECT_NE(r.error().find("port"), std::string::npos);
      EXPECT_FALSE(doc->status());  // the document keeps the first error
    }
  }
}

TEST(SettingsDocument, KeysNobodyReadAreReported) {
  auto doc = SettingsDocument::parse(R"({"db_port": 3306, "db_prot": 3307, "zz": 1})");
  ASSERT_TRUE(doc);
  int port = 0;
  ASSERT_TRUE(doc->integer("db_port", 1, 65535, port));
  // Reading a key that is not there succeeds and leaves the variable alone, so callers can preset
  // a default. The request still makes the key known.
  std::string absent = "kept";
  ASSERT_TRUE(doc->text("absent", absent));
  EXPECT_EQ(absent, "kept");
  EXPECT_EQ(doc->unknown_keys(), (std::vector<std::string>{"db_prot", "zz"}));
  auto all = doc->check_all_known();
  ASSERT_FALSE(all);
  EXPECT_NE(all.error().find("db_prot, zz"), std::string::npos) << all.error();
  EXPECT_TRUE(doc->known_keys().count("absent"));
}

TEST(SettingsDocument, TextsBecomeGbkAndWrongTypesAreRefused) {
  auto doc = SettingsDocument::parse(R"({"name": "我的游戏", "number": 5, "hex": "0a0B", "badhex": "0g",
                                         "map": {"/a": 0, "/b": -1}, "list": ["/x", 3]})");
  ASSERT_TRUE(doc);
  std::string name, bytes, other;
  ASSERT_TRUE(doc->text("name", name));
  EXPECT_EQ(name, utf8_to_gbk("我的游戏"));
  EXPECT_FALSE(doc->text("number", other));
  ASSERT_TRUE(doc->hex_bytes("hex", bytes));
  EXPECT_EQ(bytes, std::string("\x0a\x0b", 2));
  EXPECT_FALSE(doc->hex_bytes("badhex", bytes));
  std::map<std::string, int64_t> map;
  // The entry "/a": 0 is within range and only "/b": -1 fails, yet the map must stay empty: a
  // refused map hands over no partial result.
  auto m = doc->integer_map("map", 0, INT64_MAX, map);
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().find("map./b"), std::string::npos) << m.error();
  EXPECT_TRUE(map.empty());
  std::vector<std::string> list;
  EXPECT_FALSE(doc->path_list("list", list));
}

}  // namespace
}  // namespace quorvix
