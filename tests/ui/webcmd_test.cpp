#include "ui/webcmd.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "base/gbk.hpp"

namespace quorvix::ui {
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

}  // namespace
}  // namespace quorvix::ui
