#include "base/cipher.hpp"

#include <nettle/arcfour.h>
#include <nettle/des.h>
// nettle maps its names with macros; ours share two of them.
#undef des_encrypt
#undef des_decrypt

#include <algorithm>
#include <cstdint>

namespace quorvix {
namespace {

void des_schedule(des_ctx& ctx, std::string_view key) {
  uint8_t k[DES_KEY_SIZE] = {0};
  std::copy_n(key.begin(), std::min<size_t>(key.size(), DES_KEY_SIZE), k);
  // des_set_key returns 0 for the weak and semi-weak keys but still computes the
  // full schedule (parity bits are ignored). The keys we are given are fixed by
  // the data we must read, so a weak key is used as it is rather than refused.
  (void)des_set_key(&ctx, k);
}

}  // namespace

std::string rc4(std::string_view key, std::string_view data) {
  if (key.empty()) return std::string(data);
  // The key schedule only ever reads the first 256 key bytes.
  const size_t len = std::min<size_t>(key.size(), ARCFOUR_MAX_KEY_SIZE);
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, len, reinterpret_cast<const uint8_t*>(key.data()));
  std::string out(data.size(), '\0');
  if (!data.empty())
    arcfour_crypt(&ctx, data.size(), reinterpret_cast<uint8_t*>(out.data()),
                  reinterpret_cast<const uint8_t*>(data.data()));
  return out;
}

std::string des_encrypt(std::string_view key, std::string_view plain) {
  des_ctx ctx;
  des_schedule(ctx, key);
  const size_t pad = DES_BLOCK_SIZE - plain.size() % DES_BLOCK_SIZE;  // 1..8
  std::string buf(plain);
  buf.append(pad, static_cast<char>(pad));
  std::string out(buf.size(), '\0');
  nettle_des_encrypt(&ctx, buf.size(), reinterpret_cast<uint8_t*>(out.data()),
                     reinterpret_cast<const uint8_t*>(buf.data()));
  return out;
}

std::optional<std::string> des_decrypt(std::string_view key, std::string_view cipher) {
  if (cipher.empty() || cipher.size() % DES_BLOCK_SIZE != 0) return std::nullopt;
  des_ctx ctx;
  des_schedule(ctx, key);
  std::string out(cipher.size(), '\0');
  nettle_des_decrypt(&ctx, cipher.size(), reinterpret_cast<uint8_t*>(out.data()),
                     reinterpret_cast<const uint8_t*>(cipher.data()));
  const unsigned char pad = static_cast<unsigned char>(out.back());
  if (pad < 1 || pad > DES_BLOCK_SIZE) return std::nullopt;
  for (size_t i = out.size() - pad; i < out.size(); ++i)
    if (static_cast<unsigned char>(out[i]) != pad) return std::nullopt;
  out.resize(out.size() - pad);
  return out;
}

}  // namespace quorvix
