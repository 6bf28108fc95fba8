#include "base/digest.hpp"

#include <nettle/md5.h>

#include <fstream>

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

std::optional<std::string> md5_file_hex(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  md5_ctx ctx;
  md5_init(&ctx);
  char buf[64 * 1024];
  while (in) {
    in.read(buf, sizeof buf);
    std::streamsize got = in.gcount();
    if (got > 0) md5_update(&ctx, static_cast<size_t>(got), reinterpret_cast<const uint8_t*>(buf));
  }
  if (in.bad()) return std::nullopt;
  std::string raw(MD5_DIGEST_SIZE, '\0');
  md5_digest(&ctx, MD5_DIGEST_SIZE, reinterpret_cast<uint8_t*>(raw.data()));
  return to_hex(raw, false);
}

}  // namespace quorvix
