#include "base/gbk.hpp"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace quorvix {
namespace {

// iconv descriptors are not thread-safe; one per thread per direction.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // lenient: replace each undecodable input byte with '?'
  std::optional<std::string> run(std::string_view in, bool lenient) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buf[4096];
    while (src_left > 0) {
      char* dst = buf;
      size_t dst_left = sizeof buf;
      size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (!lenient) return std::nullopt;
      // EILSEQ or EINVAL (truncated sequence at the end): skip one byte.
      out.push_back('?');
      ++src;
      --src_left;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf;
    size_t dst_left = sizeof buf;
    iconv(cd_, nullptr, nullptr, &dst, &dst_left);
    out.append(buf, static_cast<size_t>(dst - buf));
    return out;
  }

 private:
  iconv_t cd_;
};

Converter& to_utf8() {
  thread_local Converter c("UTF-8", "CP936");
  return c;
}
Converter& to_gbk() {
  thread_local Converter c("CP936", "UTF-8");
  return c;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<std::string> try_gbk_to_utf8(std::string_view gbk) {
  if (is_ascii(gbk)) return std::string(gbk);
  return to_utf8().run(gbk, false);
}

std::optional<std::string> try_utf8_to_gbk(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  return to_gbk().run(utf8, false);
}

std::string gbk_to_utf8(std::string_view gbk) {
  if (is_ascii(gbk)) return std::string(gbk);
  return to_utf8().run(gbk, true).value_or(std::string());
}

std::string utf8_to_gbk(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  return to_gbk().run(utf8, true).value_or(std::string());
}

std::filesystem::path gbk_path(std::string_view gbk) { return std::filesystem::path(gbk_to_utf8(gbk)); }

std::string path_gbk(const std::filesystem::path& p) { return utf8_to_gbk(p.string()); }

}  // namespace quorvix
