// Character set conversion through iconv.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/gbk.hpp"

namespace quorvix {
namespace {

// One iconv descriptor; not thread-safe, so each thread keeps its own.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as (iconv_t)-1.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)

  std::optional<std::string> run(std::string_view in, Unconvertible unconvertible, std::string_view replacement) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buf[8192];
    while (src_left > 0) {
      char* dst = buf;
      size_t dst_left = sizeof buf;
      size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      int err = errno;
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
      if (unconvertible == Unconvertible::fail) return std::nullopt;
      // EILSEQ, or EINVAL for a sequence cut off at the end.
      size_t skip =
          unconvertible == Unconvertible::per_utf8_char ? utf8_sequence_length(std::string_view(src, src_left)) : 0;
      if (skip == 0) skip = 1;
      out.append(replacement);
      src += skip;
      src_left -= skip;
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

// The descriptors this thread has opened, most recently used first. Only a few
// pairs are ever in use (GBK <-> UTF-8 and now and then a page's declared set),
// so a short list is enough and bounds what odd names can keep open. Names
// iconv does not know are not kept.
Converter* converter(std::string_view to, std::string_view from) {
  struct Entry {
    std::string to, from;
    std::unique_ptr<Converter> converter;
  };
  constexpr size_t kKept = 8;
  thread_local std::vector<Entry> kept;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].to != to || kept[i].from != from) continue;
    std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i),
                kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return kept.front().converter.get();
  }
  Entry e{std::string(to), std::string(from), nullptr};
  e.converter = std::make_unique<Converter>(e.to, e.from);
  if (!e.converter->ok()) return nullptr;
  if (kept.size() == kKept) kept.pop_back();
  kept.insert(kept.begin(), std::move(e));
  return kept.front().converter.get();
}

}  // namespace

std::optional<std::string> convert_charset(std::string_view from_charset, std::string_view to_charset,
                                           std::string_view bytes, Unconvertible unconvertible,
                                           std::string_view replacement) {
  Converter* c = converter(to_charset, from_charset);
  if (!c) return std::nullopt;
  return c->run(bytes, unconvertible, replacement);
}

}  // namespace quorvix
