/*
 * Checks the launcher's text table: exact GBK bytes for chosen entries, a strict conversion to GBK
 * and back over the whole id range, status lines looked up by state number, and empty answers for
 * ids outside the table. The byte comparison is needed beside the round trip, which would not
 * notice a wrong but reversible conversion. The last test compares addresses across threads, so
 * text() has to return a reference to one shared string.
 */
#include "ui/texts.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/gbk.hpp"

namespace quorvix::ui {
namespace {

std::string hex_bytes(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned because GBK uses values above 0x7F: 0xD0 must give indexes 13
  // and 0, while a negative char would index before the table.
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Expected bytes taken from iconv (UTF-8 -> CP936), not from the code under test.
TEST(Texts, ConvertToExactGbkBytes) {
  struct Case {
    Text id;
    const char* hex;
  } cases[] = {
      {Text::info_caption, "d0c5cfa2a3ba"},
      {Text::startup_error_prefix,
       "b8bdbcd3cafdbeddd2d1cbf0bbb52ccedeb7a8d5fdb3a3d4cbd0d02cc7ebc7b0cdf90d0a0d0ab9d9cdf83a"},
      {Text::status_connected, "b7fecef1c6f7c1acbdd3b3c9b9a62e2e2e"},
      {Text::game_name_loading, "d5fdd4dabbf1c8a1d6d02e2e2e"},
      {Text::privacy_link, "a1b6d2fecbbdd5feb2dfa1b7"},
      {Text::password_too_simple,
       "c3dcc2ebb9fdd3dabcf2b5a5a3acbdfbd6b9cab9d3c32831313131a1a231323334a1a261616161a1a2616263"
       "6429b5c8b5c8d7f6ceaac3dcc2eba3a1"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_bytes(text(c.id)), c.hex) << text_name(c.id);
}

TEST(Texts, StartupMessageIsAssembledFromItsParts) {
  std::string msg = text(Text::startup_error_prefix) + "https://example.test" + text(Text::startup_error_suffix) +
                    text(Text::startup_error_code_no_marker);
  EXPECT_EQ(gbk_to_utf8(msg),
            "附加数据已损坏,无法正常运行,请前往\r\n\r\n官网:https://example.test"
            "\r\n\r\n重新下载Quorvix...\r\n\r\n错误代码:001");
}

// Every entry must have an exact GBK form: a character without one would be
// shown as '?' by the lenient conversion.
TEST(Texts, EveryEntryConvertsStrictlyAndRoundTrips) {
  std::set<std::string_view> names;
  // Text::count closes the range, so an id added before it is covered here without a change to the
  // test.
  for (int i = 0; i < static_cast<int>(Text::count); ++i) {
    auto id = static_cast<Text>(i);
    SCOPED_TRACE(std::string(text_name(id)));
    auto strict = try_utf8_to_gbk(text_utf8(id));
    ASSERT_TRUE(strict.has_value());
    EXPECT_EQ(*strict, text(id));
    EXPECT_EQ(gbk_to_utf8(text(id)), text_utf8(id));
    EXPECT_FALSE(text(id).empty());
    // insert() reports false for a name already in the set, so two ids sharing a name fail here.
    EXPECT_TRUE(names.insert(text_name(id)).second);
  }
}

TEST(Texts, StatusTextsFollowTheStateNumbers) {
  EXPECT_EQ(gbk_to_utf8(status_text(1)), "服务器连接成功...");
  EXPECT_EQ(gbk_to_utf8(status_text(4)), "正在连接服务器...");
  EXPECT_EQ(gbk_to_utf8(status_text(8)), "请选择游戏分区...");
  EXPECT_EQ(status_text(0), "");
  EXPECT_EQ(status_text(9), "");
}

TEST(Texts, OutOfRangeIdsGiveEmptyTexts) {
  for (auto id : {Text::count, static_cast<Text>(-1), static_cast<Text>(100000)}) {
    EXPECT_EQ(text(id), "");
    EXPECT_EQ(text_utf8(id), "");
    EXPECT_EQ(text_name(id), "");
  }
}

TEST(Texts, ConcurrentReadersSeeTheSameTable) {
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  // Every thread writes its own slot of a vector sized beforehand, so no lock is needed; the slots
  // are read after the joins.
  for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = &text(Text::status_ready); });
  for (auto& th : threads) th.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(gbk_to_utf8(*seen[0]), "登录器已启动就绪...");
}

}  // namespace
}  // namespace quorvix::ui
