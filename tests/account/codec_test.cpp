#include "account/codec.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvix {
namespace {

using namespace std::string_literals;

// Pairs that must encode to and decode from each other exactly.
TEST(Codec6Bit, EncodesAndDecodesKnownVectors) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"a", "TL"},
      {"ab", "TRD"},
      {"abc", "TRE_"},
      {"abca", "TRE_TL"},
      {"\xff\xff\xff"s, "{{{{"},
      {"\0\0\0"s, "<<<<"},
      // The three request headers and a reply header (result -1, identifier 1004).
      {header_bytes({0, kRequestRegister}), "<<<<<<<<<<?>>l<<<<<<<<"},
      {header_bytes({0, kRequestChangePassword}), "<<<<<<<<<<?\?>l<<<<<<<<"},
      {header_bytes({0, kRequestRecoverPassword}), "<<<<<<<<<<>{>l<<<<<<<<"},
      {header_bytes({-1, kReplyPasswordNotChanged}), "{{{{{l<<<<?h<l<<<<<<<<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode_6bit(c.bytes), c.text);
    EXPECT_EQ(decode_6bit(c.text), c.bytes);
    EXPECT_EQ(decode_6bit_header(c.text), c.bytes);  // no character below "<": same result
  }
}

TEST(Codec6Bit, EveryByteValueRoundTripsAtEveryGroupPosition) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (size_t len : {size_t{254}, size_t{255}, size_t{256}}) {
    const std::string bytes = all.substr(0, len);
    const std::string text = encode_6bit(bytes);
    EXPECT_EQ(text.size(), (4 * len + 2) / 3);
    for (char c : text) ASSERT_TRUE(c >= '<' && c <= '{') << int(c);
    EXPECT_EQ(decode_6bit(text), bytes);
  }
}

// Texts that are not the output of encode_6bit: a stray last character, and
// characters below "<", which only the reply-header rule copies through.
TEST(Codec6Bit, DecodesOddTextsByTheirRule) {
  struct Case {
    std::string text;
    std::string plain;
    std::string header;
  } cases[] = {
      {"TRE_T", "abc", "abc"},                  // a single last character gives nothing
      {"#TRE_!", "\x9d\x85\x89\x8e", "#abc!"},  // frame marks: masked as values, or copied
      {"TR#E_", "ai\xc9", "a#&"},               // the copy cuts the group: "TR" gives "a", "E_" starts afresh
      {"\n", "", "\n"},
      {"\x80\xff", "\x10", "\x10"},  // high bytes are masked to 6 bits like any other
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_6bit(c.text), c.plain);
    EXPECT_EQ(decode_6bit_header(c.text), c.header);
  }
}

TEST(Codec6Bit, ReadsReplyHeadersShortOrWhole) {
  struct Case {
    std::string text;
    MessageHeader header;
  } cases[] = {
      {"{{{{{l<<<<?h<l<<<<<<<<", {-1, kReplyPasswordNotChanged}},
      {"<<<<<<<<<<?\?>l<<<<<<<<", {0, kRequestChangePassword}},
      {"{{{{{l<<<<?h<l<<<<<<<<TRE_", {-1, kReplyPasswordNotChanged}},  // bytes past 16 are not read
      {"{{{{{l", {-1, 0}},                                             // missing bytes count as 0
      {"", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_reply_header(c.text), c.header);
  }
  EXPECT_EQ(encode_request_header(kRequestRegister), "<<<<<<<<<<?>>l<<<<<<<<");
}

}  // namespace
}  // namespace quorvix
