/*
 * Feeds literal replies to the two parsers of the web service's text formats and checks what comes
 * out. Both formats split one line into fields by position, so the number of fields decides
 * whether a reply is accepted and which optional values it can carry.
 */
#include "catalogue/web_catalogue.hpp"

#include <gtest/gtest.h>

namespace quorvix {
namespace {

TEST(WebCatalogue, DefaultGameNeedsSixFieldsAfterTheMarks) {
  struct Case {
    std::string text;
    bool ok;
    std::string id, backup;
  };
  // Row one ends at the sixth field, so the backup list is empty; row two has a seventh and yields
  // "list2". Row three stops at five fields and is refused.
  const Case cases[] = {
      {"??name|7|list|data|2|up", true, "7", ""},
      {"\xEF\xBB\xBFname|7|list|data|2|up|list2", true, "7", "list2"},
      {"name|7|list|data|2", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto r = parse_default_game(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (!r) continue;
    EXPECT_EQ(r->gamename, "name");
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(r->m2, 2);
    EXPECT_EQ(r->updateurl, "up");
    EXPECT_EQ(r->serverlist2, c.backup);
  }
}

TEST(WebCatalogue, ConfigFieldsAreTakenOnlyWhenTheReplyHasThemAll) {
  EXPECT_FALSE(parse_web_config("1||notice text"));
  auto three = parse_web_config("?1||123456||http://rn");
  ASSERT_TRUE(three);
  EXPECT_TRUE(three->realname_required);
  EXPECT_FALSE(three->notice);  // six bytes: not shown
  EXPECT_EQ(three->realname_api_url, "http://rn");
  EXPECT_FALSE(three->agreement_url);
  // Seven bytes are enough for the notice to be kept, one more than the dropped "123456" above.
  auto four = parse_web_config("0||1234567||rn||agree");
  ASSERT_TRUE(four);
  EXPECT_FALSE(four->realname_required);
  EXPECT_EQ(four->notice, "1234567");
  EXPECT_FALSE(four->agreement_url);  // needs five fields
  auto six = parse_web_config("0||n||rn||agree||privacy||kf");
  ASSERT_TRUE(six);
  EXPECT_EQ(six->agreement_url, "agree");
  EXPECT_EQ(six->privacy_url, "privacy");
  EXPECT_EQ(six->support_url, "kf");
}

}  // namespace
}  // namespace quorvix
