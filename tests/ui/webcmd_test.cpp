#include "ui/webcmd.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "base/gbk.hpp"

namespace quorvix::ui {

// Failures show the texts or the refusal, not the object's bytes.
inline void PrintTo(const tl::expected<WebCmdArgs, WebCmdRefusal>& r, std::ostream* os) {
  if (!r) {
    *os << "refused " << static_cast<int>(r.error());
    return;
  }
  *os << "args";
  for (const std::string& a : *r) *os << " [" << ::testing::PrintToString(a) << "]";
}

namespace {

TEST(WebCmd, SplitsThePostedLineIntoSixGbkArguments) {
  const std::pair<std::string, WebCmdArgs> cases[] = {
      {"1\x1f"
       "7\x1f"
       "\x1f\x1f\x1f",
       {"1", "7", "", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
      {"only", {"only", "", "", "", "", ""}},
      {"a\x1f"
       "b",
       {"a", "b", "", "", "", ""}},
      {"我的\x1f"
       "x\x1f"
       "\x1f\x1f\x1f"
       "f",
       {utf8_to_gbk("我的"), "x", "", "", "", "f"}},
      // The page script strips separators from every value, so six values never
      // hold more than five; should a seventh part come, it stays with the sixth.
      {"a\x1f"
       "b\x1f"
       "c\x1f"
       "d\x1f"
       "e\x1f"
       "f\x1f"
       "g",
       {"a", "b", "c", "d", "e", "f\x1fg"}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(parse_webcmd_message(line), want) << line;
}

TEST(WebCmd, AnArgumentBeyondTheLimitOrWithoutGbkFormRefusesTheWholeCall) {
  using namespace std::string_literals;
  const std::string at_limit(kWebCmdArgumentLimit, 'a');
  const std::string over = at_limit + "a";
  // The limit counts bytes of UTF-8, before conversion: 1365 three-byte characters
  // and one byte make 4096.
  std::string wide;
  while (wide.size() + 3 <= kWebCmdArgumentLimit) wide += "热";
  wide += std::string(kWebCmdArgumentLimit - wide.size(), 'x');
  struct Case {
    std::array<std::string, 6> args;
    std::optional<WebCmdRefusal> refused;
  };
  const Case cases[] = {
      {{at_limit, at_limit, at_limit, at_limit, at_limit, at_limit}, std::nullopt},
      {{wide, "7", "", "", "0", ""}, std::nullopt},
      {{over, "7", "", "", "0", ""}, WebCmdRefusal::argument_too_long},
      {{"mir", "7", "", "", "0", over}, WebCmdRefusal::argument_too_long},
      {{wide + "x", "7", "", "", "0", ""}, WebCmdRefusal::argument_too_long},
      {{"a\xF0\x9F\x98\x80", "7", "", "", "0", ""}, WebCmdRefusal::not_gbk},  // a character GBK lacks
      {{"mir", "7", "http://x/\xFF", "", "0", ""}, WebCmdRefusal::not_gbk},   // no UTF-8
  };
  for (const Case& c : cases) {
    std::string line = c.args[0];
    for (size_t i = 1; i < 6; ++i) line += "\x1f" + c.args[i];
    const auto got = parse_webcmd_message(line);
    if (c.refused) {
      ASSERT_FALSE(got.has_value()) << line.substr(0, 40);
      EXPECT_EQ(got.error(), *c.refused) << line.substr(0, 40);
    } else {
      ASSERT_TRUE(got.has_value()) << line.substr(0, 40);
      EXPECT_EQ((*got)[0], utf8_to_gbk(c.args[0]));
    }
  }
  // A NUL is kept, never cut at: the folder rule then refuses the name.
  EXPECT_EQ(parse_webcmd_message("nul\0byte\x1f"
                                 "7"s),
            (WebCmdArgs{"nul\0byte"s, "7", "", "", "", ""}));
}

TEST(WebCmd, ACommandAddressDecodesToTheSixArgumentsOrIsRefused) {
  using namespace std::string_literals;
  using Result = tl::expected<WebCmdArgs, WebCmdRefusal>;
  const auto refused = [](WebCmdRefusal r) -> Result { return tl::unexpected(r); };
  // Six arguments at the limit, every byte escaped: the longest address a page
  // can make; one more character is refused before anything is decoded.
  std::string longest(kWebCmdScheme);
  for (int a = 0; a < 6; ++a) {
    if (a > 0) longest += "%1F";
    for (size_t i = 0; i < kWebCmdArgumentLimit; ++i) longest += "%61";
  }
  ASSERT_EQ(longest.size(), kWebCmdAddressLimit);
  const std::string at_limit(kWebCmdArgumentLimit, 'a');
  struct Case {
    std::string url;
    std::optional<Result> want;
  };
  const Case cases[] = {
      {"https://example.com/quorvix-cmd:1", std::nullopt},
      {"quorvix-cmd", std::nullopt},
      {"javascript:WebCmd(1,7)", std::nullopt},
      {"quorvix-cmd:", WebCmdArgs{"", "", "", "", "", ""}},
      {"quorvix-cmd:1%1F7%1F%1F%1F0%1F", WebCmdArgs{"1", "7", "", "", "0", ""}},
      {"QUORVIX-Cmd:a%1fb", WebCmdArgs{"a", "b", "", "", "", ""}},
      {"quorvix-cmd:%E6%88%91%E7%9A%84%1Fx", WebCmdArgs{utf8_to_gbk("我的"), "x", "", "", "", ""}},
      // What encodeURIComponent escapes comes back; what it leaves stays.
      {"quorvix-cmd:a%26b%3Dc%3F%23%25%2F%3A%20%2B%22%3C%3E%5C%1F-_.!~*'()",
       WebCmdArgs{"a&b=c?#%/: +\"<>\\", "-_.!~*'()", "", "", "", ""}},
      // The script drops a separator inside a value; an escaped one here is
      // always a separator, never part of a text.
      {"quorvix-cmd:a%1F%1Fb", WebCmdArgs{"a", "", "b", "", "", ""}},
      // A NUL is kept, never cut at: the folder rule then refuses the name.
      {"quorvix-cmd:nul%00byte%1F7", WebCmdArgs{"nul\0byte"s, "7", "", "", "", ""}},
      {"quorvix-cmd:%F0%9F%98%80", refused(WebCmdRefusal::not_gbk)},
      {"quorvix-cmd:%FF", refused(WebCmdRefusal::not_gbk)},
      {"quorvix-cmd:%", refused(WebCmdRefusal::bad_address)},
      {"quorvix-cmd:a%4", refused(WebCmdRefusal::bad_address)},
      {"quorvix-cmd:%G1", refused(WebCmdRefusal::bad_address)},
      {"quorvix-cmd:%%41", refused(WebCmdRefusal::bad_address)},
      {"quorvix-cmd:%1%1F7", refused(WebCmdRefusal::bad_address)},
      {longest, WebCmdArgs{at_limit, at_limit, at_limit, at_limit, at_limit, at_limit}},
      {longest + "%", refused(WebCmdRefusal::argument_too_long)},
      {"quorvix-cmd:" + at_limit + "a", refused(WebCmdRefusal::argument_too_long)},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_webcmd_address(c.url), c.want) << c.url.substr(0, 60);
}

TEST(WebCmd, ACommandAddressIsACallAndNeverReachesTheNavigationRule) {
  std::vector<std::string> asked;
  std::vector<WebCmdArgs> calls;
  bool allow = true;
  EventBus bus;
  bus.on_before_navigate([&](const std::string& url) {
    asked.push_back(url);
    return allow;
  });
  bus.on_webcmd([&](const WebCmdArgs& a) { calls.push_back(a); });

  EXPECT_FALSE(route_navigation(bus, "quorvix-cmd:%E7%83%AD%1F7"));
  EXPECT_FALSE(route_navigation(bus, "Quorvix-CMD:%ZZ"));  // refused: still no navigation
  EXPECT_FALSE(route_navigation(bus, "quorvix-cmd:%F0%9F%98%80"));
  EXPECT_TRUE(asked.empty());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (WebCmdArgs{utf8_to_gbk("热"), "7", "", "", "", ""}));

  // Any other address is the rule's to decide, in GBK, either way.
  EXPECT_TRUE(route_navigation(bus, "http://127.0.0.1/热?quorvix-cmd:1"));
  allow = false;
  EXPECT_FALSE(route_navigation(bus, "about:quorvix-cmd:1"));
  EXPECT_EQ(asked, (std::vector<std::string>{utf8_to_gbk("http://127.0.0.1/热?quorvix-cmd:1"), "about:quorvix-cmd:1"}));
  EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
}  // namespace quorvix::ui
