#include "serverlist/server_list.hpp"

#include <gtest/gtest.h>

#include "base/gbk.hpp"

namespace quorvix {
namespace {

std::string G(std::string_view utf8) {
  return utf8_to_gbk(utf8);
}

std::shared_ptr<const ServerList> lines_of(std::string_view text) {
  return ServerList::parse(normalise_line_breaks(text));
}

TEST(ServerListFormat, NormalisesEveryBreakToCrLf) {
  for (auto normalise : {+[](std::string t) { return normalise_line_breaks(t); },
                         +[](std::string t) { return normalise_line_breaks_in_place(std::move(t)); }}) {
    EXPECT_EQ(normalise("a\r\nb\nc\rd"), "a\r\n\r\nb\r\nc\r\nd");
    EXPECT_EQ(normalise("x\xFFy\n"), "x\r\ny\r\n");
    EXPECT_EQ(normalise("\r\r"), "\r\n\r\n");
    EXPECT_EQ(normalise("plain"), "plain");
  }
}

TEST(ServerListFormat, SplitRule) {
  struct Case {
    std::string text, sep;
    std::vector<std::string> parts;
  } cases[] = {
      {"a|b|", "|", {"a", "b"}},
      {"|a", "|", {"", "a"}},
      {"a||b", "|", {"a", "", "b"}},
      {"", "|", {}},
      // 0x7C after a lead byte is the trail byte of a character, never a separator.
      {"\x81|x|y", "|", {"\x81|x", "y"}},
  };
  for (const auto& c : cases) {
    auto got = split_list_text(c.text, c.sep);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.parts) << c.text;
  }
}

TEST(ServerListFormat, TrimsSpacesAndIdeographicSpacesNotTabs) {
  EXPECT_EQ(trim_list_line("  \xA1\xA1 a b \xA1\xA1  "), "a b");
  EXPECT_EQ(trim_list_line("\ta\t"), "\ta\t");
  // 0xB0 0xA1 is one character; the 0xA1 after it alone is not a space pair.
  EXPECT_EQ(trim_list_line("\xB0\xA1\xA1\xA1"), "\xB0\xA1");
}

TEST(ServerListFormat, ServerLineAcceptanceTable) {
  struct Case {
    const char* line;
    bool accepted;
    int text_colour, back_colour;
  } cases[] = {
      {"2,-1=G|S|x|1.2.3.4|7000|3", true, 2, -1},
      {"1,2,=G|S|x|h|1|0", true, 1, 2},     // trailing comma does not count
      {"5=G|S|x|h|1|0", true, -1, -1},      // one number: default colours
      {"a,b,c=G|S|x|h|1|0", true, -1, -1},  // three parts: default colours
      {",7=G|S|x|h|1|0", true, 0, 7},
      {"=G|S|x|h|1|0", true, -1, -1},
      {"   2,3=G|S|x|h|1|0   ", true, 2, 3},
      {"1,1=G|S|x|h|1|", false, -1, -1},  // sixth field empty: five fields
      {"1,1=G|S|x|h|1", false, -1, -1},
      {"1,1=G|S|x|h|1|0=", false, -1, -1},  // a second "=" even with nothing after
      {"1,1=G|S|x|h=1|0", false, -1, -1},
      {";1,1=G|S|x|h|1|0", false, -1, -1},
      {"1,1=", false, -1, -1},
      {"[Setup]", false, -1, -1},
      {"G|S|x|h|1|0", false, -1, -1},
  };
  for (const auto& c : cases) {
    auto lines = lines_of(c.line);
    ASSERT_EQ(lines->group_count(), c.accepted ? 1u : 0u) << c.line;
    if (!c.accepted) continue;
    const auto e = lines->server(0, 0);
    EXPECT_EQ(e.text_colour, c.text_colour) << c.line;
    EXPECT_EQ(e.back_colour, c.back_colour) << c.line;
  }
}

TEST(ServerListFormat, FieldsAndInheritanceOfTheWorkingRecord) {
  auto lines = lines_of(
      "1,2=GA|S1|e1|10.0.0.1|7000|4|10.0.0.2|7100|x2|ignored|more\r\n"
      "3,4=GB|S2|e2|10.0.0.3|abc|9\r\n"
      "=GA|S3|e3|10.0.0.4|7200|77\n");
  ASSERT_EQ(lines->group_count(), 2u);
  EXPECT_EQ(lines->group_name(0), "GA");
  EXPECT_EQ(lines->group_number(0), 4);
  EXPECT_EQ(lines->group_number(1), 9);
  ASSERT_EQ(lines->group_size(0), 2u);  // lines of one group end together, in order
  EXPECT_EQ(lines->server(0, 0), (ServerEntry{"S1", "e1", "10.0.0.1", 7000, "10.0.0.2", 4, 7100, "x2", 1, 2}));
  // Six fields after a nine-field line: optional fields inherited, port "abc" is 0,
  // group number of the most recently created group.
  EXPECT_EQ(lines->server(1, 0), (ServerEntry{"S2", "e2", "10.0.0.3", 0, "10.0.0.2", 9, 7100, "x2", 3, 4}));
  EXPECT_EQ(lines->server(0, 1), (ServerEntry{"S3", "e3", "10.0.0.4", 7200, "10.0.0.2", 9, 7100, "x2", -1, -1}));
  EXPECT_EQ(lines->find_group("GB"), 2);
  EXPECT_EQ(lines->find_group("gb"), 0);  // case-sensitive
  EXPECT_EQ(lines->find_group("none"), 0);
  // Tree order and parents: GA's header, its two servers, GB's header, its server.
  EXPECT_EQ(lines->item_parent(2), 0);
  EXPECT_EQ(lines->item_parent(3), -1);
  EXPECT_EQ(lines->item_parent(4), 3);
  EXPECT_EQ(lines->item_label(2), "S3");
}

TEST(ServerListFormat, TreeItemsHeadersCarryTheLastWorkingRecord) {
  auto lines = lines_of(G("1,1=甲区|一服|x|h1|1|5\n2,2=乙区|二服|y|h2|2|6|sh|22|z\n"));
  auto items = lines->items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].extra1, "-F-");
  EXPECT_EQ(items[0].name, G("甲区"));
  EXPECT_EQ(items[0].group_number, 5);
  EXPECT_EQ(items[0].host, "h2");  // from the last line parsed
  EXPECT_EQ(items[0].text_colour, 2);
  EXPECT_EQ(items[1].name, G("一服"));
  EXPECT_EQ(items[2].name, G("乙区"));
  EXPECT_EQ(items[3].second_port, 22);
}

TEST(ServerListSetup, ReadsValuesAndUpgradeTasks) {
  std::string text =
      G("[Setup]\r\n客户服务=http://svc/\r\n刷新速度=30\r\n自动刷新=1\r\nKEY = \"k1\"\r\n物品来源颜色1=255\r\n"
        "[Upgrade]\r\n-1=2 Modules\\ a.zip 111 http://u/a\r\n0=1 . b.exe abc http://u/b\r\n"
        "1=0 data c.dat d\r\n2=0 d  e.dat  f  http://u/e extra\r\n3=4 x y z http://u/y\r\n50=0 a b c d\r\n");
  ListSetupValues v;
  UpdateTaskList tasks{{9, "old", "old", "old", "old"}};
  ASSERT_TRUE(read_setup_section(normalise_line_breaks(text), v, tasks));
  EXPECT_EQ(v.setup.service_url, "http://svc/");
  EXPECT_EQ(v.setup.refresh_seconds, 30);
  EXPECT_EQ(v.setup.auto_refresh, 1);
  EXPECT_EQ(v.setup.use_own_key, "0");
  EXPECT_EQ(v.client_key, "k1");
  EXPECT_EQ(v.item_colour_1, "255");
  EXPECT_EQ(v.item_colour_2, "-1");
  // Four pieces and six pieces are skipped; key 50 is never read.
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0], (UpdateTask{2, "Modules", "a.zip", "111", "http://u/a"}));
  EXPECT_EQ(tasks[1].name, "b.exe");
  EXPECT_EQ(tasks[2], (UpdateTask{4, "x", "y", "z", "http://u/y"}));
}

TEST(ServerListSetup, MarkerRulesTable) {
  struct Case {
    std::string text;
    bool read;
  } cases[] = {
      {"[Setup]\r\nKey=a", true},
      {"x=1\r\n[setup]\r\nKey=a", true},
      {"[SETUP]", false},                               // nothing after the marker
      {"[Setup]\r\nKey=a\r\n[setup]\r\nKey=b", false},  // twice
      {"[Setup]\r\nKey=a\r\n[SeTuP]", false},           // twice, ending at the second
      {"no marker", false},
      {"[Setup]\r\n", true},  // a header and nothing else: defaults
  };
  for (const auto& c : cases) {
    ListSetupValues v;
    v.client_key = "previous";
    UpdateTaskList tasks{{1, "a", "b", "c", "d"}};
    bool got = read_setup_section(c.text, v, tasks);
    EXPECT_EQ(got, c.read) << c.text;
    EXPECT_TRUE(tasks.empty()) << c.text;
    if (!c.read) {
      EXPECT_EQ(v.client_key, "previous") << c.text;
    }
  }
}

TEST(ServerListSetup, UpgradeSubdirKeepsADoubleByteCharacterEndingIn5C) {
  UpdateTask t;
  // 0x95 0x5C is one character whose trail byte is "\".
  ASSERT_TRUE(parse_upgrade_value("0 ab\x95\x5C n m u", t));
  EXPECT_EQ(t.subdir, "ab\x95\x5C");
  ASSERT_TRUE(parse_upgrade_value("0 ab/ n m u", t));
  EXPECT_EQ(t.subdir, "ab");
}

// The expand section as a profile section: names without case and blanks, the
// first line of a name wins for every group of that name, quotes come off, and
// the section ends at the next section line.
TEST(ServerListParse, ExpandSectionReadAsAProfileSection) {
  auto list = ServerList::parse(
      "1,1= Alpha |S|x|h|1|0\r\n1,1=ALPHA|S|x|h|1|0\r\n1,1=Beta|S|x|h|1|0\r\n1,1=Gamma|S|x|h|1|0\r\n"
      "1,1=Delta|S|x|h|1|0\r\n[expand]\r\n\talpha = '1'\r\nAlpha=0\r\nbeta=2\r\nBETA=1\r\n"
      "[other]\r\ngamma=1\r\ndelta=1\r\n");
  ASSERT_EQ(list->group_count(), 5u);
  const std::optional<int> want[] = {1, 1, 2, std::nullopt, std::nullopt};
  for (size_t g = 0; g < 5; ++g) EXPECT_EQ(list->expand_value(g), want[g]) << list->group_name(g);
  EXPECT_TRUE(list->group_expanded(1));
}

TEST(ServerListParse, ExpandFlagsAndLauncherTaskRemoval) {
  std::string text =
      G("[Setup]\r\nKey=z\r\n[Upgrade]\r\n0=1 . a.exe m u\r\n1=0 . b m u\r\n2=1 . c.exe m u\r\n"
        "1,1=Alpha|S|x|h|1|0\r\n1,1=组二|S|x|h|1|0\r\n1,1=Gamma|S|x|h|1|0\r\n"
        "[EXPAND]\r\nalpha=1\r\n组二=2\r\n");
  ListSetupValues v;
  UpdateTaskList tasks;
  auto parsed = parse_list_text(text, v, tasks, /*before_first_selection=*/false);
  EXPECT_TRUE(parsed->expanded("Alpha"));
  EXPECT_FALSE(parsed->expanded(G("组二")));
  EXPECT_EQ(parsed->expand_value(1), 2);
  EXPECT_FALSE(parsed->expanded("Gamma"));
  EXPECT_EQ(parsed->expand_value(2), std::nullopt);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].name, "b");
  EXPECT_EQ(tasks[1].name, "c.exe");

  auto kept = parse_list_text(text, v, tasks, /*before_first_selection=*/true);
  EXPECT_EQ(tasks.size(), 3u);
  EXPECT_EQ(kept->item_count(), 6u);
}

TEST(ServerListParse, AListIsHeldOnceNotCopiedPerLine) {
  // 10k server lines of about 50 bytes in groups of ten: the list keeps its text
  // and a few dozen bytes of positions per line, never strings per field.
  std::string text;
  for (int i = 0; i < 10000; ++i)
    text += std::to_string(i % 256) + ",-1=Group" + std::to_string(i / 10) + "|Server" + std::to_string(i) +
            "|x|10.0.1." + std::to_string(i % 256) + "|7000|" + std::to_string(i / 10) + "\r\n";
  const size_t size = text.size();
  ListSetupValues v;
  UpdateTaskList tasks;
  auto list = parse_list_text(std::move(text), v, tasks, false);
  ASSERT_EQ(list->item_count(), 11000u);
  EXPECT_EQ(list->item(10999).name, "Server9999");
  EXPECT_LT(list->held_bytes(), size * 5 / 2) << "held " << list->held_bytes() << " for " << size;
}

TEST(ServerListParse, MalformedInputNeverCrashes) {
  std::string huge(512 << 10, 'x');
  std::string texts[] = {
      huge,
      "=" + huge + "|",
      std::string("\x81", 1),
      std::string("1,1=\x81|\x81|\x81|\x81|\x81|\x81"),
      "[Setup]\r\n[Upgrade]\r\n0=" + huge,
      std::string("\0\0=|||||\0", 9),
  };
  for (const auto& t : texts) {
    ListSetupValues v;
    UpdateTaskList tasks;
    auto parsed = parse_list_text(t, v, tasks, false);
    EXPECT_LE(parsed->item_count(), 2u);
  }
}

}  // namespace
}  // namespace quorvix
