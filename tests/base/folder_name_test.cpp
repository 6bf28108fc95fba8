#include "base/folder_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvix {
namespace {

using namespace std::string_literals;

TEST(FolderName, OnlyOnePlainGbkNamePasses) {
  struct Case {
    std::string name;
    bool plain;
  };
  const Case cases[] = {
      {"MyGame", true},
      {"My Game", true},
      {"a..b", true},
      {" lead", true},
      {"game.v2", true},
      {"nulgame", true},           // a device name only as the whole stem
      {"COM10", true},             // COM1-9 only
      {"\xC8\xC8\xD1\xAA", true},  // 热血
      {"\x81\x5C", true},          // a pair whose trail byte is "\\"
      {"\x81\x40x", true},
      // Empty, dots and blanks: Windows drops trailing dots and blanks, so these
      // would name the parent or another folder.
      {"", false},
      {".", false},
      {"..", false},
      {"...", false},
      {". .", false},
      {" ", false},
      {"game.", false},
      {"game ", false},
      // Separators, drives, roots.
      {"a/b", false},
      {"a\\b", false},
      {"C:", false},
      {"/abs", false},
      {"\\x", false},
      {"..\\up", false},
      // Wildcards, and what a lossy conversion leaves. Quotes and markup
      // characters stay: a name with a quote selects itself.
      {"a?b", false},
      {"a*b", false},
      {"Alpha's \"quest\" <b>|", true},
      // Bytes that are no GBK character, and unassigned pairs.
      {"x\x81", false},  // a lone lead byte
      {"\x81\x1F"
       "x",
       false},
      {"\x81/x", false},
      {"\x81\x7F"
       "x",
       false},
      {"\x81\xFF"
       "x",
       false},
      {"\x80"
       "x",
       false},
      {"\xFF"
       "x",
       false},
      {"a\x7F", false},
      {"\xA2\xA0", false},  // unassigned
      {"\xAA\xA1", false},  // user-defined
      // Control bytes; a NUL never cuts the name short.
      {"a\tb", false},
      {"x\ny", false},
      {"nul\0byte"s, false},
      // Device names, in any case and with an extension.
      {"nul", false},
      {"NUL", false},
      {"Con", false},
      {"aux.log", false},
      {"prn .txt", false},
      {"com1", false},
      {"LPT9", false},
      {"CONOUT$", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_folder_name(c.name), c.plain) << c.name;
}

// The reason an operator is told names the part of the rule the name breaks.
TEST(FolderName, ARefusedNameSaysWhy) {
  struct Case {
    std::string name;
    NameProblem problem;
  };
  const Case cases[] = {
      {"", NameProblem::empty},
      {"x\x81", NameProblem::not_gbk},
      {"\xAA\xA1", NameProblem::not_gbk},
      {"nul\0byte"s, NameProblem::control},
      {"a/b", NameProblem::separator},
      {"a\\b", NameProblem::separator},
      {"C:", NameProblem::colon},
      {"a?b", NameProblem::wildcard},
      {"...", NameProblem::trailing_dot},
      {"game ", NameProblem::trailing_dot},
      {"aux.log", NameProblem::reserved_device},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_name_problem(c.name), c.problem) << c.name;
  EXPECT_EQ(folder_name_problem("MyGame"), std::nullopt);
  EXPECT_EQ(plain_name_problem_utf8("\xC3"), NameProblem::not_utf8);
}

}  // namespace
}  // namespace quorvix
