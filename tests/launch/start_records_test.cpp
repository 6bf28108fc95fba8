#include "launch/start_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "account/codec.hpp"
#include "base/gbk.hpp"
#include "base/packed.hpp"

namespace quorvix {
namespace {

using namespace std::string_literals;

// GBK bytes from iconv: 热血传奇, 测试一区, 客户端.
const std::string kFolder = "\xc8\xc8\xd1\xaa\xb4\xab\xc6\xe6";
const std::string kServer = "\xb2\xe2\xca\xd4\xd2\xbb\xc7\xf8";
const std::string kClientText = "\xbf\xcd\xbb\xa7\xb6\xcb";
const std::string kHost20 = "login.example-20.net";

StartInputs sample() {
  StartInputs in;
  in.server_name = kServer;
  in.login_host = kHost20;
  in.login_port = 7000;  // 58 1B
  in.server_second_host = "10.0.0.2";
  in.server_second_port = 7100;  // BC 1B
  in.game_folder = kFolder;
  in.launcher_dir = "C:\\Quorvix\\";
  in.window_handle = 0x00012345;
  in.resolution = "1024 X 768";
  in.window_mode = 1;
  in.use_own_key = "1";
  in.item_colour_1 = "255";
  in.item_colour_2 = "65280";
  in.game_serverlist = "http://a/list.txt";
  in.game_serverlist2 = "http://b/list.txt";
  // Filled by position, so a change in the order of the struct's fields would move these values
  // into the wrong ones.
  in.patch = {kClientText, "3", "1", "0", "LIB", "2", "\x01\x02", "|#|"};
  return in;
}

// A zero-filled record of `size` bytes with the given bytes placed at their offsets.
std::string record_of(size_t size, const std::vector<std::pair<size_t, std::string>>& spans) {
  // Bytes that no span names stay zero and are compared too, so a stray write into a gap is
  // caught. A span that ran past the end would make the string longer and show up as a size
  // mismatch.
  std::string r(size, '\0');
  for (const auto& [at, bytes] : spans) r.replace(at, bytes.size(), bytes);
  return r;
}

// Names the first differing offset, so a wrong field is found at once.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "size " << got.size() << ", want " << want.size();
  // The loop needs no bound: the sizes are equal and the texts are not, so a differing byte
  // exists.
  size_t i = 0;
  while (got[i] == want[i]) ++i;
  // The casts print bytes above 0x7f as 128 to 255, where a signed char would give negative
  // numbers.
  return ::testing::AssertionFailure() << "offset " << i << ": " << int(static_cast<unsigned char>(got[i])) << ", want "
                                       << int(static_cast<unsigned char>(want[i]));
}

// A text field takes one length byte plus its room: 512 + 1 + 100 = 613, and 714 + 1 + 15 = 730. A
// length such as \x08 is a literal of its own where digits follow, because the hex escape would
// swallow them. The s suffix keeps the zero bytes, at which a plain literal would end.
TEST(StartRecord, WritesEveryFieldAtItsOffset) {
  auto r = start_record(sample());
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(same_bytes(*r, record_of(756, {
                                                {512, "\x08" + kFolder},
                                                {613, "\x08" + kFolder},
                                                {714,
                                                 "\x0f"
                                                 "login.example-2"},  // 20 bytes cut to 15
                                                {730, "\x58\x1b\x01"},
                                                {733,
                                                 "\x08"
                                                 "10.0.0.2"},
                                                {749, "\xbc\x1b"},
                                                {751, "\x00\x04\x00\x03\x01"s},
                                            })));
}

// Either port can cause the refusal, and 65535 is still accepted.
TEST(StartRecord, RefusesPortsOutsideTheSixteenBitRange) {
  struct Case {
    int32_t port, second_port;
    bool ok;
    StartRecordError error;
  } cases[] = {
      {7000, 0, false, StartRecordError::port_not_positive},  // a server without a second port
      {-1, 7100, false, StartRecordError::port_not_positive},
      {65536, 7100, false, StartRecordError::port_too_large},
      {7000, 0x7fffffff, false, StartRecordError::port_too_large},
      {0, 70000, false, StartRecordError::port_too_large},  // too large is checked first
      {1, 65535, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.port) + "/" + std::to_string(c.second_port));
    StartInputs in = sample();
    in.login_port = c.port;
    in.server_second_port = c.second_port;
    auto r = start_record(in);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_EQ(start_record_error_text(StartRecordError::port_not_positive), "Error :sort 0");
  EXPECT_EQ(start_record_error_text(StartRecordError::port_too_large), "Error :65535");
}

// Ports take four bytes here and two in the start record. The path has 11 + 8 + 11 = 30 bytes, and
// that is its length byte; its field holds up to 255, so the next one starts at 4 + 256 = 260.
TEST(ClientRecord, WritesEveryFieldAtItsOffset) {
  const std::string path = "C:\\Quorvix\\" + kFolder + "/Client.exe";
  EXPECT_TRUE(same_bytes(client_record(sample()),
                         record_of(773, {
                                            {0, "\x45\x23\x01\x00"s},
                                            {4, char(path.size()) + path},
                                            {260, "\x08" + kServer},
                                            {361, "\x14" + kHost20},  // fits its 100 bytes whole
                                            {462, "\x58\x1b\x00\x00"s},
                                            {466,
                                             "\x08"
                                             "10.0.0.2"},
                                            {567, "\xbc\x1b\x00\x00"s},
                                            {571, "\x06" + kClientText},
                                            {742,
                                             "\x01\x09"
                                             "127.0.0.1"},
                                            {759, "\xdd\xa0\x00\x00\x00\x04\x00\x03\x00\x01\x01\x00\x03\x00"s},
                                        })));
}

// The sample is windowed; a full-screen choice must reach the client as 0 in
// both records, or the game starts windowed whatever the player picked.
TEST(StartRecords, CarryTheWindowModeChosen) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    StartInputs in = sample();
    in.window_mode = mode;
    auto start = start_record(in);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(static_cast<unsigned char>((*start)[755]), mode);
    EXPECT_EQ(static_cast<unsigned char>(client_record(in)[768]), mode);
  }
}

// Overlong texts fill their field and stop there: the fixed bytes after each
// field survive.
TEST(StartRecords, CutOverlongTextsAtTheirField) {
  StartInputs in = sample();
  const std::string long_text(300, 'x');
  // With no directory in front, the path starts with the 300 x of the folder, so the cut at 255
  // falls before /Client.exe and the whole field is x.
  in.launcher_dir.clear();
  in.server_name = in.login_host = in.server_second_host = in.game_folder = in.patch.start_text = long_text;

  auto start = start_record(in);
  ASSERT_TRUE(start.has_value());
  ASSERT_EQ(start->size(), 756u);
  for (size_t at : {512u, 613u}) EXPECT_EQ(start->substr(at, 101), "\x64" + std::string(100, 'x'));
  EXPECT_EQ(start->substr(714, 16), "\x0f" + std::string(15, 'x'));
  // The last byte is already the length of the next text, 15, so the cut host has not run over the
  // port.
  EXPECT_EQ(start->substr(730, 4), "\x58\x1b\x01\x0f");
  EXPECT_EQ(start->substr(733, 16), "\x0f" + std::string(15, 'x'));
  EXPECT_EQ(start->substr(749, 2), "\xbc\x1b");

  const std::string client = client_record(in);
  ASSERT_EQ(client.size(), 773u);
  EXPECT_EQ(client.substr(4, 256), "\xff" + std::string(255, 'x'));
  for (size_t at : {260u, 361u, 466u}) EXPECT_EQ(client.substr(at, 101), "\x64" + std::string(100, 'x'));
  EXPECT_EQ(client.substr(462, 4), "\x58\x1b\x00\x00"s);
  EXPECT_EQ(client.substr(567, 4), "\xbc\x1b\x00\x00"s);
  EXPECT_EQ(client.substr(571, 171), "\xaa" + std::string(170, 'x'));
  EXPECT_EQ(client.substr(742, 11),
            "\x01\x09"
            "127.0.0.1");
}

// Six bits plus 60 give 60 to 123, which is '<' to '{'.
TEST(ArgumentText, JoinsTheEightValuesAndEncodesThem) {
  const std::string text = start_argument_text(sample());
  for (char c : text) ASSERT_TRUE(c >= '<' && c <= '{');
  EXPECT_EQ(decode_6bit(text), kFolder + "||login.example-20.net||7000||10.0.0.2||7100||1024||768||1");

  StartInputs in = sample();
  // Empty values keep their place between the separators, hence the four bars in a row. A second
  // port of 0 is accepted here, although start_record() refuses it.
  in.server_second_host.clear();
  in.server_second_port = 0;
  in.window_mode = 0;
  EXPECT_EQ(decode_6bit(start_argument_text(in)), kFolder + "||login.example-20.net||7000||||0||1024||768||0");
}

// The separator has to be exactly " X ", with a capital letter and both spaces, and it has to
// split the text into two numbers. 70000 would not fit the two bytes that the records give each
// side.
TEST(DisplaySize, SplitsTheListTextOrFallsBackTo800By600) {
  struct Case {
    const char* text;
    DisplaySize size;
  } cases[] = {
      {"1024 X 768", {1024, 768}}, {"1920 X 1080", {1920, 1080}}, {"800 X 600", {800, 600}},
      {"1024x768", {800, 600}},    {"1024 x 768", {800, 600}},    {"", {800, 600}},
      {"1024 X ", {800, 600}},     {" X 768", {800, 600}},        {"1024 X 768 X 2", {800, 600}},
      {"70000 X 768", {800, 600}}, {"-1 X 768", {800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(display_size(c.text), c.size);
  }
}

// 800 is 0x0320 and 600 is 0x0258, so the low bytes 20 and 58 come first.
TEST(DisplaySize, FallbackReachesAllThreeForms) {
  StartInputs in = sample();
  in.resolution = "1024x768";
  EXPECT_NE(decode_6bit(start_argument_text(in)).find("||800||600||"), std::string::npos);
  EXPECT_EQ(start_record(in)->substr(751, 4), "\x20\x03\x58\x02");
  EXPECT_EQ(client_record(in).substr(763, 4), "\x20\x03\x58\x02");
}

TEST(ClientPackage, SignsTheListSources) {
  // md5sum of "http://a/list.txt,http://b/list.txt" and of "http://a/list.txt,".
  EXPECT_EQ(list_signature("http://a/list.txt", "http://b/list.txt"), "ff9219a45435e50493dfe3c498b287cc");
  EXPECT_EQ(list_signature("http://a/list.txt", ""), "b1870b26f6ed5e7929913b829e03e912");
}

// The limit is reached at equality: with "2", one running client still gets the signature and two
// do not.
TEST(ClientPackage, JoinsPrefixRecordAndValues) {
  const StartInputs in = sample();
  const std::string tail = "|#|1|#|255|#|65280";
  struct Case {
    const char* list_check;
    int running;
    std::string signature;
  } cases[] = {
      {"2", 1, "ff9219a45435e50493dfe3c498b287cc"},
      {"2", 2, ","},  // at the limit the signature gives way to ","
      {"2", 9, ","},
      {"0", 99, "ff9219a45435e50493dfe3c498b287cc"},  // no limit: never counted
      {"", 99, "ff9219a45435e50493dfe3c498b287cc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list_check) + " " + std::to_string(c.running));
    StartInputs with = in;
    with.patch.list_check = c.list_check;
    EXPECT_EQ(package_counts_clients(with.patch), std::string(c.list_check) == "2");
    EXPECT_EQ(client_package_plain(with, c.running),
              "\x01\x02" + client_record(with) + "|#|LIB|#|" + c.signature + tail);
  }
}

TEST(ClientPackage, PacksThenXorsEveryByte) {
  const StartInputs in = sample();
  const std::string plain = client_package_plain(in, 0);
  const std::string lib = client_package(in, 0, 0x5a);

  std::string unxored = lib;
  for (char& c : unxored) c = static_cast<char>(c ^ 0x5a);
  EXPECT_EQ(unxored.substr(0, 4), "\x0d\x0f\x3e\x03");  // the packed-data mark
  EXPECT_EQ(unpack_data(unxored), plain);
  EXPECT_EQ(open_client_package(lib, 0x5a), plain);
  // The keys differ in one bit, so the first byte opens as 0x0c where the mark needs 0x0d, and the
  // result is empty.
  EXPECT_EQ(open_client_package(lib, 0x5b), "");
}

}  // namespace
}  // namespace quorvix
