/*
 * Converts text between UTF-8, GBK and other character sets, and checks the helpers that split,
 * search, parse and trim byte strings. The try_ converters and convert_charset answer with an
 * optional that is empty on refusal, while utf8_to_gbk and gbk_to_utf8 put a "?" in place of what
 * they cannot convert. Much of the data rests on one trait of GBK: the second byte of a character
 * can equal an ASCII byte such as "|", "]" or "A", so a plain byte search would cut characters
 * apart.
 */
#include <gtest/gtest.h>

#include <climits>

#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"

namespace quorvix {
namespace {

using Parts = std::vector<std::string>;

TEST(Gbk, RoundTripsChineseAndAscii) {
  const std::string utf8 = "中文 Game 游戏 亅丨";
  auto gbk = try_utf8_to_gbk(utf8);
  ASSERT_TRUE(gbk);
  // The first character after the second blank becomes 81 7C, whose second byte is also the ASCII
  // "|".
  EXPECT_EQ(*gbk, std::string("\xD6\xD0\xCE\xC4 Game \xD3\xCE\xCF\xB7 \x81\x7C\xD8\xAD"));
  auto back = try_gbk_to_utf8(*gbk);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, utf8);
  EXPECT_EQ(gbk_to_utf8(utf8_to_gbk(utf8)), utf8);
  // Empty input is a success that holds an empty string, not an empty optional.
  EXPECT_EQ(try_gbk_to_utf8(""), std::string());
}

TEST(Gbk, InvalidInputIsRefusedStrictlyAndReplacedLeniently) {
  // A lone lead byte at the end, and a lead byte followed by an invalid trail.
  EXPECT_FALSE(try_gbk_to_utf8("ab\xD6"));
  // 0x7F lies in the gap between the GBK trail byte ranges 40-7E and 80-FE, so D6 7F is no
  // character.
  EXPECT_FALSE(try_gbk_to_utf8(std::string("\xD6\x7F", 2)));
  EXPECT_EQ(gbk_to_utf8("ab\xD6"), "ab?");
  // Invalid UTF-8 and a character GBK cannot hold.
  EXPECT_FALSE(try_utf8_to_gbk("\xC3("));
  // These four bytes are valid UTF-8, so the refusal comes from GBK having no such character and
  // not from malformed input.
  EXPECT_FALSE(try_utf8_to_gbk("\xF0\x9F\x98\x80"));
  std::string lenient = utf8_to_gbk("a\xF0\x9F\x98\x80z");
  EXPECT_EQ(lenient.front(), 'a');
  EXPECT_EQ(lenient.back(), 'z');
  // Only the presence of a "?" is checked, which leaves the number of marks per lost character
  // open.
  EXPECT_NE(lenient.find('?'), std::string::npos);
}

TEST(ConvertCharset, ReplacesPerByteOrPerCharacterOrFails) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // not in GBK
  struct Case {
    std::string from, to, in;
    Unconvertible how;
    std::string replacement;
    std::optional<std::string> out;
  } cases[] = {
      {"UTF-8", "CP936", "\xE4\xB8\xAD\xE6\x96\x87", Unconvertible::fail, "?", "\xD6\xD0\xCE\xC4"},
      {"BIG5", "UTF-8", "\xA4\xA4\xA4\xE5", Unconvertible::fail, "?", "中文"},
      {"UTF-8", "CP936", "a" + emoji + "z", Unconvertible::fail, "?", std::nullopt},
      {"UTF-8", "CP936", "a" + emoji + "z", Unconvertible::per_byte, "?", "a????z"},
      {"UTF-8", "CP936", "a" + emoji + "z\xFF\xE4\xB8", Unconvertible::per_utf8_char, "?", "a?z???"},
      {"BIG5", "UTF-8", "a\xFF", Unconvertible::per_byte, "\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
      {"NO-SUCH-SET", "UTF-8", "a", Unconvertible::per_byte, "?", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(convert_charset(c.from, c.to, c.in, c.how, c.replacement), c.out) << c.from << " " << c.in;
}

// More sets than a thread keeps descriptors for, twice over, one of them stateful.
TEST(ConvertCharset, RoundTripsThroughManySets) {
  const std::string text = "中文 ok";
  std::string missing;
  // The second round returns to each set after all the others were used, so state left over from
  // an earlier conversion would show up as a wrong text.
  for (int round = 0; round < 2; ++round) {
    for (const char* set : {"BIG5", "GB18030", "EUC-JP", "SHIFT_JIS", "EUC-KR", "UTF-16LE", "UTF-32BE", "CP936",
                            "ISO-2022-JP", "UTF-7"}) {
      auto there = convert_charset("UTF-8", set, text);
      if (!there) {
        // Recording only in the first round names each missing set once.
        if (round == 0) missing += std::string(" ") + set;
        continue;
      }
      EXPECT_EQ(convert_charset(set, "UTF-8", *there), text) << set;
    }
  }
#ifdef _WIN32
  // Windows converts through the code pages the system has installed; wine, for
  // one, has no GB18030 or ISO-2022-JP table.
  if (!missing.empty()) GTEST_SKIP() << "no code page on this system for" << missing << "; the other sets passed";
#else
  EXPECT_EQ(missing, "") << "iconv does not know these sets";
#endif
}

TEST(Gbk, PathsConvertBothWays) {
  const std::string gbk = "\xD3\xCE\xCF\xB7/Client.exe";  // 游戏/Client.exe
  auto p = gbk_path(gbk);
  EXPECT_EQ(path_to_utf8(p), "游戏/Client.exe");
  EXPECT_EQ(path_gbk(p), gbk);
}

struct SplitCase {
  std::string text;
  std::string sep;
  Parts want;
};

TEST(SplitGbk, Rules) {
  const std::string shu = "\x81\x7C";      // a character whose trail byte is "|"
  const std::string shu2 = "\xD8\xAD";     // 丨
  const std::string bracket = "\xD8\x5D";  // trail byte "]"
  // A separator at the very end closes the last part instead of opening an empty one, so "a|b|"
  // gives two parts and "a|b||" gives three, the last of them empty. Empty text gives no parts at
  // all, and an empty separator leaves the text whole.
  const SplitCase cases[] = {
      {"", "|", {}},
      {"a", "|", {"a"}},
      {"a|b|c", "|", {"a", "b", "c"}},
      {"a||b", "|", {"a", "", "b"}},
      {"|a", "|", {"", "a"}},
      {"a|b|", "|", {"a", "b"}},
      {"a|b||", "|", {"a", "b", ""}},
      {"|", "|", {""}},
      {"12||MyGame", "|", {"12", "", "MyGame"}},
      {"x" + shu + "y|z", "|", {"x" + shu + "y", "z"}},
      {shu + "|" + shu, "|", {shu, shu}},
      {shu2 + "|1", "|", {shu2, "1"}},
      {"[" + bracket + "]", "]", {"[" + bracket}},
      {"a\r\nb\r\n\r\nc", "\r\n", {"a", "b", "", "c"}},
      {"1,2,", ",", {"1", "2"}},
      {"abc", "", {"abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_gbk(c.text, c.sep), c.want) << testing::PrintToString(c.text);
}

TEST(SplitGbk, LongTextSplitsCompletely) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "\xD6\xD0|";
  auto parts = split_gbk(text, "|");
  // The text ends with a separator, so the count is 20000 and not 20001.
  ASSERT_EQ(parts.size(), 20000u);
  EXPECT_EQ(parts.back(), "\xD6\xD0");
}

TEST(FindGbk, NeverMatchesOnATrailByte) {
  const std::string text = "\x81\x7C|";
  // Offset 1 also holds 7C, but as the second half of 81 7C, so the first real "|" is at offset 2.
  EXPECT_EQ(find_gbk(text, "|"), 2u);
  EXPECT_EQ(find_gbk("ab=cd=", "="), 2u);
  // The search starts at offset 3, but the result still counts from the beginning of the text.
  EXPECT_EQ(find_gbk("ab=cd=", "=", 3), 5u);
  EXPECT_EQ(find_gbk("abc", "x"), std::string_view::npos);
  // A trailing lone lead byte does not swallow the search.
  EXPECT_EQ(find_gbk("a\xD6", "\xD6"), 1u);
}

TEST(CAtoi, BehavesLikeC) {
  // Parsing skips leading white space, takes one sign and stops at the first byte that is no
  // digit: "0x1F" stops at the "x" and gives 0, and "- 1" gives 0 because a blank follows the
  // sign. Numbers outside the int range are clamped, so 2147483648 gives INT_MAX.
  const std::pair<std::string, int> cases[] = {
      {"", 0},
      {"abc", 0},
      {"42", 42},
      {"  42", 42},
      {"\t\n 7", 7},
      {"-15", -15},
      {"+8", 8},
      {"12abc", 12},
      {"1 2", 1},
      {"- 1", 0},
      {"0x1F", 0},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999", INT_MAX},
      {"\xD6\xD0"
       "1",
       0},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(c_atoi(text), want) << text;
  EXPECT_EQ(c_atoll("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(c_atoll("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(c_atoll("123456789012"), 123456789012LL);
}

TEST(Text, PlainDecimal) {
  for (const char* ok : {"0", "12", "0012", "601350941"}) EXPECT_TRUE(is_plain_decimal(ok)) << ok;
  // Signs and blanks are refused here although c_atoi accepts them in front of a number. The last
  // entry is a full-width digit one in UTF-8.
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "12a", "1 OR 1=1", "1.5", "\xEF\xBC\x91"})
    EXPECT_FALSE(is_plain_decimal(bad)) << bad;
}

TEST(Text, HexRoundTripAndErrors) {
  // The explicit length is needed because the first byte is NUL, which would otherwise end the
  // literal at once.
  const std::string bytes("\x00\x01\xAB\xFF", 4);
  EXPECT_EQ(to_hex(bytes), "0001ABFF");
  EXPECT_EQ(to_hex(bytes, false), "0001abff");
  std::string out;
  ASSERT_TRUE(from_hex("0001abFF", out));
  EXPECT_EQ(out, bytes);
  EXPECT_TRUE(from_hex("", out));
  EXPECT_TRUE(out.empty());
  // An odd number of digits cannot form whole bytes.
  EXPECT_FALSE(from_hex("abc", out));
  EXPECT_FALSE(from_hex("zz", out));
  EXPECT_TRUE(out.empty());
}

TEST(Text, CaseTrimNulReplace) {
  // The second byte of 0x81 0x41 is an "A" trail byte and must stay.
  EXPECT_EQ(ascii_lower("AbC\x81"
                        "AZ"),
            "abc\x81"
            "Az");
  EXPECT_EQ(ascii_upper("abc\x81"
                        "az"),
            "ABC\x81"
            "aZ");
  EXPECT_TRUE(iequals_ascii("[SeTuP]", "[setup]"));
  EXPECT_FALSE(iequals_ascii("setup", "setups"));
  EXPECT_EQ(trim_ascii(" \t\r\nx y\r\n "), "x y");
  EXPECT_EQ(trim_ascii("   "), "");
  // The length 5 keeps the NUL inside the view; without it the view would already end at "ab" and
  // prove nothing.
  EXPECT_EQ(until_nul(std::string_view("ab\0cd", 5)), "ab");
  EXPECT_EQ(until_nul("abc"), "abc");
  EXPECT_EQ(replace_all("a\nb\n", "\n", "\r\n"), "a\r\nb\r\n");
  // Matches are taken from the left without overlap: the first two letters become "b" and the
  // third is left over.
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

}  // namespace
}  // namespace quorvix
