#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/profile.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

struct LookupCase {
  std::string text;
  std::string section;
  std::string key;
  std::optional<std::string> want;
};

TEST(ProfileLookup, Rules) {
  const std::string setup = "\xB9\xD9\xB7\xBD\xCA\xD7\xD2\xB3";  // 官方首页
  const std::string shu = "\x81\x7C";                            // trail byte "|"
  const std::string rb = "\xD8\x5D";                             // trail byte "]"
  const LookupCase cases[] = {
      // Case of section and key names does not matter.
      {"[Setup]\r\nKey=abc\r\n", "setup", "KEY", "abc"},
      {"[SETUP]\r\nkey=abc\r\n", "Setup", "Key", "abc"},
      // Leading (and trailing) blanks of names are ignored, in the file and the request.
      {"  [Setup]\r\n   Key  = abc\r\n", "Setup", "Key", "abc"},
      {"[ Setup ]\r\n\tKey=abc\r\n", "  Setup", " Key", "abc"},
      // Value: text after the first "=", trimmed, one pair of quotes removed.
      {"[s]\r\nk= a=b \r\n", "s", "k", "a=b"},
      {"[s]\r\nk=\"  quoted  \"\r\n", "s", "k", "  quoted  "},
      {"[s]\r\nk='single'\r\n", "s", "k", "single"},
      {"[s]\r\nk=\"\"x\"\"\r\n", "s", "k", "\"x\""},
      {"[s]\r\nk=\"mixed'\r\n", "s", "k", "\"mixed'"},
      {"[s]\r\nk=\"\r\n", "s", "k", "\""},
      {"[s]\r\nk=\r\n", "s", "k", ""},
      {"[s]\r\nk=   \r\n", "s", "k", ""},
      // First matching key and first matching section win.
      {"[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
      {"[s]\r\nk=1\r\n[S]\r\nk=2\r\n", "s", "k", "1"},
      {"[s]\r\nother=1\r\n[s]\r\nk=2\r\n", "s", "k", std::nullopt},
      // Keys of other sections, before any section, comments, lines without "=".
      {"k=0\r\n[t]\r\nk=1\r\n[s]\r\nj=2\r\n", "s", "k", std::nullopt},
      {"[s]\r\n;k=1\r\nk=2\r\n", "s", "k", "2"},
      {"[s]\r\nk\r\n", "s", "k", std::nullopt},
      {"[s]\r\nk=1\r\n", "missing", "k", std::nullopt},
      {"", "s", "k", std::nullopt},
      {"[s]\r\nk=1\r\n", "s", "", std::nullopt},
      // Line breaks: CR LF, LF, CR and mixtures; a last line without a break.
      {"[s]\nk=lf\n", "s", "k", "lf"},
      {"[s]\rk=cr\r", "s", "k", "cr"},
      {"[a]\r\nx=1\n[s]\rk=mixed", "s", "k", "mixed"},
      // GBK names and values; a trail byte "]" or "|" is part of its character.
      {"[Setup]\r\n" + setup + "=http://x/\r\n", "Setup", setup, "http://x/"},
      {"[" + rb + "]\r\nk=" + shu + "\r\n", rb, "k", shu},
      // A section header without "]" is no header.
      {"[s]\r\n[broken\r\nk=1\r\n", "s", "k", "1"},
      {"[s]\r\n[x" + rb + "\r\nk=1\r\n", "s", "k", "1"},
      // Lines like those of a server list stay keys of the section they are in.
      {"[Upgrade]\r\n-1=1 . a.exe 111 http://h/a.exe\r\n", "upgrade", "-1", "1 . a.exe 111 http://h/a.exe"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(profile_lookup(c.text, c.section, c.key), c.want)
        << testing::PrintToString(c.text) << " [" << c.section << "] " << c.key;
}

TEST(ProfileLookup, ValuesAreCappedAt10239Bytes) {
  const std::string long_value(12000, 'v');
  EXPECT_EQ(profile_lookup("[s]\r\nk=" + long_value, "s", "k")->size(), 10239u);
  const std::string exact(10239, 'v');
  EXPECT_EQ(profile_lookup("[s]\r\nk=" + exact, "s", "k"), exact);
  // A double-byte character straddling the cap is not cut in half.
  std::string gbk = std::string(10238, 'v') + "\xD6\xD0" + "tail";
  EXPECT_EQ(profile_lookup("[s]\r\nk=" + gbk, "s", "k"), std::string(10238, 'v'));
}

TEST(ProfileLookup, GetAndGetInt) {
  const std::string text = "[s]\r\nn=  42abc\r\nneg=-7\r\nempty=\r\nword=abc\r\n";
  EXPECT_EQ(profile_get(text, "s", "n"), "42abc");
  EXPECT_EQ(profile_get(text, "s", "none", "dflt"), "dflt");
  EXPECT_EQ(profile_get(text, "s", "empty", "dflt"), "");
  EXPECT_EQ(profile_get_int(text, "s", "n", -1), 42);
  EXPECT_EQ(profile_get_int(text, "s", "neg", 0), -7);
  EXPECT_EQ(profile_get_int(text, "s", "word", 5), 0);
  EXPECT_EQ(profile_get_int(text, "s", "empty", 5), 5);
  EXPECT_EQ(profile_get_int(text, "s", "none", 5), 5);
}

struct SetCase {
  std::string before;
  std::string section, key, value;
  std::string after;
};

TEST(ProfileSet, EditsInPlace) {
  const SetCase cases[] = {
      {"", "Setup", "Key", "1", "[Setup]\r\nKey=1\r\n"},
      // Replace the first matching key, keeping its spelling and every other line.
      {"; top\r\n[a]\r\nx=1\r\n[s]\r\n  K = old \r\nk=second\r\n[b]\r\ny=2\r\n", "S", "k", "new",
       "; top\r\n[a]\r\nx=1\r\n[s]\r\nK=new\r\nk=second\r\n[b]\r\ny=2\r\n"},
      // Append to the section, after its last line and before the blank lines.
      {"[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n", "s", "c", "3", "[s]\r\na=1\r\nc=3\r\n\r\n[t]\r\nb=2\r\n"},
      {"[s]\na=1\n[t]\nb=2\n", "t", "c", "3", "[s]\na=1\n[t]\nb=2\nc=3\r\n"},
      {"[s]\r\na=1", "s", "c", "3", "[s]\r\na=1\r\nc=3\r\n"},
      {"[s]", "s", "c", "3", "[s]\r\nc=3\r\n"},
      // A new section goes at the end.
      {"[a]\r\nx=1", "b", "y", "2", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
      {"[a]\r\nx=1\r\n", "b", "y", "", "[a]\r\nx=1\r\n[b]\r\ny=\r\n"},
      // Only the first of two equal sections is edited.
      {"[s]\r\na=1\r\n[s]\r\nc=0\r\n", "s", "c", "3", "[s]\r\na=1\r\nc=3\r\n[s]\r\nc=0\r\n"},
  };
  for (const auto& c : cases) {
    std::string after = profile_set(c.before, c.section, c.key, c.value);
    EXPECT_EQ(after, c.after) << testing::PrintToString(c.before);
    EXPECT_EQ(profile_lookup(after, c.section, c.key), c.value);
  }
}

TEST(ProfileSet, RefusesWhatWouldChangeTheFileStructure) {
  const std::string text = "[s]\r\na=1\r\n";
  const std::tuple<std::string, std::string, std::string> refused[] = {
      {"s", "k", "v\r\n[evil]"}, {"s", "k\n", "v"}, {"s]", "k", "v"}, {"s", "a=b", "v"}, {"", "k", "v"}, {"s", "", "v"},
      {"s", "[k", "v"},          {"s", ";k", "v"},
  };
  for (const auto& [section, key, value] : refused)
    EXPECT_EQ(profile_set(text, section, key, value), text) << section << "/" << key << "/" << value;
}

TEST(ProfileFile, WriteCreatesAndUpdatesAtomically) {
  test::TempDir dir;
  const auto f = dir / "GameOfMir.ini";
  EXPECT_EQ(profile_read(f, "s", "k", "none"), "none");
  ASSERT_TRUE(profile_write(f, "Setup", "Width", "800"));
  EXPECT_EQ(read_file(f), "[Setup]\r\nWidth=800\r\n");
  ASSERT_TRUE(profile_write(f, "setup", "width", "1024"));
  ASSERT_TRUE(profile_write(f, "Other", "x", "\xD6\xD0"));
  EXPECT_EQ(read_file(f), "[Setup]\r\nWidth=1024\r\n[Other]\r\nx=\xD6\xD0\r\n");
  EXPECT_EQ(profile_read(f, "SETUP", "WIDTH"), "1024");
  EXPECT_FALSE(profile_write(f, "s", "k", "a\nb"));
  EXPECT_FALSE(profile_write(dir / "missing" / "x.ini", "s", "k", "v"));
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
  EXPECT_EQ(n, 1u);
}

}  // namespace
}  // namespace quorvix
