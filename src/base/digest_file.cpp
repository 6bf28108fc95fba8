// The file digest lives apart from md5_raw: it calls libcrypto on Linux, and
// a program that only digests bytes in memory (the small quorvix-tool) then
// does not load that library at start.
#include <nettle/md5.h>

#include <fstream>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <openssl/evp.h>
#endif

#include "base/digest.hpp"
#include "base/text.hpp"

namespace quorvix {

std::optional<std::string> md5_file_hex(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Large blocks straight into one buffer: a file of any size costs this much memory.
  constexpr size_t kBlock = 1 << 20;
  std::vector<char> buf(kBlock);
#ifdef _WIN32
  md5_ctx ctx;
  md5_init(&ctx);
  auto update = [&](size_t n) { md5_update(&ctx, n, reinterpret_cast<const uint8_t*>(buf.data())); };
#else
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return std::nullopt;
  bool ok = true;
  auto update = [&](size_t n) { ok = EVP_DigestUpdate(ctx.get(), buf.data(), n) == 1 && ok; };
#endif
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize got = in.gcount();
    if (got > 0) update(static_cast<size_t>(got));
  }
  if (in.bad()) return std::nullopt;
  std::string raw(MD5_DIGEST_SIZE, '\0');
#ifdef _WIN32
  md5_digest(&ctx, MD5_DIGEST_SIZE, reinterpret_cast<uint8_t*>(raw.data()));
#else
  unsigned int len = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(raw.data()), &len) != 1 ||
      len != MD5_DIGEST_SIZE)
    return std::nullopt;
#endif
  return to_hex(raw, false);
}

}  // namespace quorvix
