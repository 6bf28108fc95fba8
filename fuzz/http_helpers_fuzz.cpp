// The helpers over header blocks, cookies, addresses and body texts of HTTP
// responses. Input: two texts separated by the first NUL (the second is the
// sent cookies for merge_cookies and the character set name for the body).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/gbk.hpp"
#include "base/text.hpp"
#include "net/http.hpp"

namespace {

std::vector<std::string_view> split(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> out;
  for (size_t pos = 0;;) {
    const size_t at = text.find(sep, pos);
    out.push_back(text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
    if (at == std::string_view::npos) return out;
    pos = at + sep.size();
  }
}

bool is_gbk(const std::string& s) {
  return quorvix::try_gbk_to_utf8(s).has_value();
}

void check_headers(std::string_view text) {
  const std::string names = quorvix::normalise_header_names(text);
  if (quorvix::normalise_header_names(names) != names) std::abort();
  if (!names.empty())
    for (std::string_view line : split(names, "\r\n"))
      if (line.find(':') == std::string_view::npos) std::abort();
  // Pieces hold no ';', so every ';' of the result separates two of them.
  const std::string cookies = quorvix::extract_set_cookies(text);
  for (size_t at = cookies.find(';'); at != std::string::npos; at = cookies.find(';', at + 1))
    if (at + 1 >= cookies.size() || cookies[at + 1] != ' ') std::abort();
}

void check_merge(std::string_view sent, std::string_view received) {
  const std::string merged = quorvix::merge_cookies(sent, received);
  if (merged.empty()) return;
  const std::vector<std::string_view> pieces = split(merged, "; ");
  std::set<std::string_view> distinct;
  for (std::string_view p : pieces) {
    if (p.ends_with("=deleted") || !distinct.insert(p).second) std::abort();
  }
}

void check_address(std::string_view text) {
  const quorvix::UrlParts parts = quorvix::split_url(text);
  if (parts.host.find_first_of("/:") != std::string::npos || parts.path.empty() || parts.path[0] != '/') std::abort();
  const std::string url = quorvix::normalise_url(text);
  if (quorvix::ascii_lower(text).find("http://") == std::string::npos) {
    if (url.size() > text.size() || text.find(url) == std::string_view::npos) std::abort();
  } else {
    for (unsigned char c : url)
      if (!std::isalnum(c) && std::string_view("._-+%:/").find(static_cast<char>(c)) == std::string_view::npos)
        std::abort();
  }
}

void check_body(std::string_view body, std::string_view charset) {
  const std::string text = quorvix::decode_utf8_text(body);
  if (!is_gbk(text)) std::abort();
  // Text GBK can write comes through unchanged.
  const std::string_view until_nul = body.substr(0, body.find('\0'));
  if (auto exact = quorvix::try_utf8_to_gbk(until_nul); exact && *exact != text) std::abort();
  // Names as a page's declaration gives them: letters, digits, '-' and '_'.
  std::string name;
  for (char c : charset.substr(0, 32))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') name.push_back(c);
  std::string decoded;
  if (quorvix::decode_charset_to_gbk(body, name, decoded) && !is_gbk(decoded)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t nul = in.find('\0');
  const std::string_view first = in.substr(0, nul);
  const std::string_view second = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  check_headers(first);
  check_merge(second, first);
  check_address(first);
  check_body(first, second);
  check_body(second, "BIG5");
  return 0;
}
