#include "ui/webcmd.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvix::ui
