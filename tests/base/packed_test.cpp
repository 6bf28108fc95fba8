#include <gtest/gtest.h>
#include <zlib.h>

#include "base/packed.hpp"

namespace quorvix {
namespace {

std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

std::string zlib_stream(std::string_view plain) {
  uLongf n = compressBound(plain.size());
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
  out.resize(n);
  return out;
}

std::string block(uint32_t mark, uint32_t length, std::string_view stream) {
  return le32(mark) + le32(length) + std::string(stream);
}

TEST(Packed, RoundTripsAndHasTheHeader) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>((i * 7919) % 251));
  for (const std::string& plain :
       {std::string("x"), std::string("[Setup]\r\nKey=1\r\n"), std::string(1 << 20, 'a'), big}) {
    std::string packed = pack_data(plain);
    ASSERT_GE(packed.size(), 8u);
    EXPECT_EQ(packed.substr(0, 4), std::string("\x0D\x0F\x3E\x03"));
    EXPECT_EQ(packed.substr(4, 4), le32(static_cast<uint32_t>(plain.size())));
    EXPECT_EQ(static_cast<unsigned char>(packed[8]), 0x78);  // zlib header
    EXPECT_EQ(unpack_data(packed), plain);
  }
}

TEST(Packed, ReadsBlocksMadeByOtherWriters) {
  // An independently made block: header by hand, stream at another level.
  const std::string plain = "server list text \xD6\xD0\xCE\xC4";
  uLongf n = compressBound(plain.size());
  std::string stream(n, '\0');
  compress2(reinterpret_cast<Bytef*>(stream.data()), &n, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9);
  stream.resize(n);
  EXPECT_EQ(unpack_data(block(kPackedMark, plain.size(), stream)), plain);
}

TEST(Packed, BadBlocksGiveEmptyBytes) {
  const std::string plain(5000, 'q');
  const std::string stream = zlib_stream(plain);
  std::string corrupt = stream;
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[corrupt.size() / 2 + 1] ^= 0xAA;
  std::string bad_checksum = stream;
  bad_checksum.back() ^= 1;

  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"shorter than 8", std::string("\x0D\x0F\x3E\x03\x01\x00\x00", 7)},
      {"header only", block(kPackedMark, 5000, "")},
      {"wrong mark", block(0x033E0F0E, 5000, stream)},
      {"zero length", block(kPackedMark, 0, stream)},
      {"negative length", block(kPackedMark, 0xFFFFFFFF, stream)},
      {"most negative length", block(kPackedMark, 0x80000000, stream)},
      {"truncated stream", block(kPackedMark, 5000, stream.substr(0, stream.size() - 6))},
      {"corrupt stream", block(kPackedMark, 5000, corrupt)},
      {"bad checksum", block(kPackedMark, 5000, bad_checksum)},
      {"raw bytes", block(kPackedMark, 5000, plain)},
      // The stream yields more than twice the stored length.
      {"length far too small", block(kPackedMark, 100, stream)},
      {"length just under half", block(kPackedMark, 2499, stream)},
  };
  for (const auto& [name, packed] : cases) EXPECT_EQ(unpack_data(packed), "") << name;
}

TEST(Packed, LyingLengthsWithinBoundsStillUnpack) {
  const std::string plain(5000, 'q');
  const std::string stream = zlib_stream(plain);
  // Larger than the real length: the buffer grows with the stream, not the
  // header, so this neither fails nor reserves 2 GiB.
  EXPECT_EQ(unpack_data(block(kPackedMark, 0x7FFFFFFF, stream)), plain);
  EXPECT_EQ(unpack_data(block(kPackedMark, 5001, stream)), plain);
  // Smaller, but the output stays within twice the stored length.
  EXPECT_EQ(unpack_data(block(kPackedMark, 2500, stream)), plain);
  EXPECT_EQ(unpack_data(block(kPackedMark, 4999, stream)), plain);
}

// A decompression bomb: a small block that inflates far past what the caller
// takes. The limit holds for the declared length (refused before inflating) and
// for the real output (inflation stops at the limit).
TEST(Packed, TheCallersLimitBoundsDeclaredAndRealOutput) {
  constexpr size_t kLimit = 1 << 20;
  const std::string zeros(16 << 20, '\0');
  const std::string bomb = zlib_stream(zeros);  // about 16 KiB
  ASSERT_LT(bomb.size(), 64u << 10);
  struct Case {
    const char* name;
    std::string packed;
    std::string expected;
  } cases[] = {
      {"declared and real above the limit", block(kPackedMark, zeros.size(), bomb), ""},
      {"declared within, real above the limit", block(kPackedMark, kLimit, bomb), ""},
      {"declared the largest length", block(kPackedMark, 0x7FFFFFFF, bomb), ""},
      {"declared above, real within the limit", block(kPackedMark, kLimit + 1, zlib_stream("abc")), ""},
      {"exactly the limit", pack_data(std::string(kLimit, 'z')), std::string(kLimit, 'z')},
  };
  for (const auto& c : cases) EXPECT_EQ(unpack_data(c.packed, kLimit), c.expected) << c.name;
  // Without a limit of its own the caller still gets the bomb only within twice the stored length.
  EXPECT_EQ(unpack_data(block(kPackedMark, zeros.size(), bomb)).size(), zeros.size());
}

TEST(Packed, TrailingBytesAfterTheStreamAreIgnored) {
  const std::string plain = "abc";
  EXPECT_EQ(unpack_data(pack_data(plain) + "junk"), plain);
}

}  // namespace
}  // namespace quorvix
