#include <gtest/gtest.h>

#include "base/cipher.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

std::string unhex(std::string_view hex) {
  std::string out;
  EXPECT_TRUE(from_hex(hex, out)) << hex;
  return out;
}

TEST(Md5, KnownVectors) {
  // RFC 1321 test suite.
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(md5_hex(in), want) << in;
    EXPECT_EQ(md5_raw(in), unhex(want));
  }
}

TEST(Md5, FilesAreStreamed) {
  test::TempDir dir;
  std::string big((2u << 20) + 12345, '\0');  // more than one read block
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  ASSERT_TRUE(write_file_atomic(dir / "big.bin", big));
  ASSERT_TRUE(write_file_atomic(dir / "empty.bin", ""));
  EXPECT_EQ(md5_file_hex(dir / "big.bin"), md5_hex(big));
  EXPECT_EQ(md5_file_hex(dir / "empty.bin"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_file_hex(dir / "missing.bin"), std::nullopt);
  EXPECT_EQ(md5_file_hex(dir.path()), std::nullopt);
}

// The digest computed on its own thread while data arrives equals the one of
// the whole data, whatever the pieces: block edges, a caller far ahead of the
// digest (more blocks than may wait), nothing at all.
TEST(Md5, PipeDigestsPiecesAsTheyArrive) {
  constexpr size_t kBlock = Md5Pipe::kBlock;
  std::string data((Md5Pipe::kMaxQueued + 4) * kBlock + 77, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 12));
  const struct {
    size_t size;
    size_t piece;
  } cases[] = {{0, 1},
               {3, 1},
               {kBlock - 1, 4096},
               {kBlock, kBlock},
               {kBlock + 1, 7},
               {3 * kBlock + 5, 300001},
               {data.size(), 256 * 1024},
               {data.size(), data.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " in pieces of " + std::to_string(c.piece));
    const std::string_view all(data.data(), c.size);
    Md5Pipe pipe;
    for (size_t at = 0; at < all.size(); at += c.piece) pipe.update(all.substr(at, c.piece));
    EXPECT_EQ(pipe.finish(), md5_hex(all));
  }
  // Given up half-way: the digest thread ends with the object.
  Md5Pipe abandoned;
  abandoned.update(std::string_view(data).substr(0, 5 * kBlock));
}

TEST(Rc4, KnownVectors) {
  const struct {
    std::string key, plain, cipher_hex;
  } cases[] = {
      {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
      {"Wiki", "pedia", "1021BF0420"},
      {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(rc4(c.key, c.plain)), c.cipher_hex) << c.key;
    EXPECT_EQ(rc4(c.key, unhex(c.cipher_hex)), c.plain);
  }
  EXPECT_EQ(rc4("", "unchanged"), "unchanged");
  EXPECT_EQ(rc4("k", ""), "");
}

TEST(Rc4, KeysLongerThan256BytesActLikeTheirFirst256) {
  std::string key(300, '\0');
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i);
  const std::string data = "some data to encipher";
  EXPECT_EQ(rc4(key, data), rc4(key.substr(0, 256), data));
}

TEST(Des, KnownVectors) {
  // Classic single-block vectors; PKCS#7 adds one full padding block to 8 bytes.
  const struct {
    std::string key_hex, plain_hex, first_block_hex;
  } cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
      // An all-zero key is weak (and so is its parity form); it still enciphers.
      {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
      {"0101010101010101", "0000000000000000", "8CA64DE9C1B123A7"},
  };
  for (const auto& c : cases) {
    std::string key = unhex(c.key_hex);
    std::string cipher = des_encrypt(key, unhex(c.plain_hex));
    ASSERT_EQ(cipher.size(), 16u);
    EXPECT_EQ(to_hex(cipher.substr(0, 8)), c.first_block_hex) << c.key_hex;
    EXPECT_EQ(des_decrypt(key, cipher), unhex(c.plain_hex));
  }
}

TEST(Des, PaddingAndShortKeys) {
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 87u}) {
    std::string plain(n, 'p');
    std::string cipher = des_encrypt("k", plain);
    EXPECT_EQ(cipher.size(), (n / 8 + 1) * 8) << n;
    EXPECT_EQ(des_decrypt("k", cipher), plain) << n;
  }
  // Short keys are zero-padded to 8 bytes; only the first 8 bytes count.
  EXPECT_EQ(des_encrypt("k", "abc"), des_encrypt(std::string("k\0\0\0\0\0\0\0", 8), "abc"));
  EXPECT_EQ(des_encrypt("12345678", "abc"), des_encrypt("12345678tail", "abc"));
  EXPECT_NE(des_encrypt("k", "abc"), des_encrypt("m", "abc"));
  // The low bit of each key byte is DES parity and takes no part.
  EXPECT_EQ(des_encrypt("k", "abc"), des_encrypt("j", "abc"));
}

TEST(Des, BadCiphertextIsRefused) {
  std::string good = des_encrypt("key", "hello");
  EXPECT_FALSE(des_decrypt("key", ""));
  EXPECT_FALSE(des_decrypt("key", good.substr(0, 7)));
  EXPECT_FALSE(des_decrypt("key", good + "x"));
  // Wrong key: the padding does not check out (with overwhelming likelihood for
  // this fixed pair).
  EXPECT_FALSE(des_decrypt("other", good));
  // A block whose last byte deciphers to 0 or to more than 8 is not padding.
  std::string zero_pad = des_encrypt("key", std::string(7, 'x') + '\0');
  EXPECT_FALSE(des_decrypt("key", zero_pad.substr(0, 8)));
  std::string nine_pad = des_encrypt("key", std::string(7, 'x') + '\x09');
  EXPECT_FALSE(des_decrypt("key", nine_pad.substr(0, 8)));
  std::string uneven = des_encrypt("key", std::string(6, 'x') + "\x01\x02");
  EXPECT_FALSE(des_decrypt("key", uneven.substr(0, 8)));
}

}  // namespace
}  // namespace quorvix
