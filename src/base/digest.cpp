#include "base/digest.hpp"

#include <nettle/md5.h>

#include "base/text.hpp"

namespace quorvix {

std::string md5_raw(std::string_view data) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
  std::string out(MD5_DIGEST_SIZE, '\0');
  md5_digest(&ctx, MD5_DIGEST_SIZE, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

std::string md5_hex(std::string_view data) {
  return to_hex(md5_raw(data), false);
}

}  // namespace quorvix
