// WebCmd lines come from catalogue pages. Six texts joined as the page's
// script joins them (the separator taken out of each) split back into the same
// six, each converted to GBK whole; or, when one is too long or has no GBK form,
// the call is refused for that reason. Any line gives one of the two. The
// address form of the line, encoded as the page's script encodes it, gives the
// same; any other bytes after the scheme give arguments or a refusal.
// Input: up to six texts separated by NUL bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/gbk.hpp"
#include "ui/webcmd.hpp"

namespace {

using quorvix::ui::WebCmdRefusal;

// Accepted arguments are GBK that converts back to UTF-8 within the limit.
void check_args(const quorvix::ui::WebCmdArgs& args) {
  for (const std::string& a : args) {
    const std::optional<std::string> utf8 = quorvix::try_gbk_to_utf8(a);
    if (!utf8 || utf8->size() > quorvix::ui::kWebCmdArgumentLimit) std::abort();
  }
}

// encodeURIComponent of UTF-8 bytes (on bytes that are no UTF-8 too).
std::string encode_component(std::string_view s) {
  static constexpr std::string_view kKept = "-_.!~*'()";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        kKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto raw = quorvix::ui::parse_webcmd_message(in)) check_args(*raw);
  const auto addr = quorvix::ui::parse_webcmd_address(std::string(quorvix::ui::kWebCmdScheme) + std::string(in));
  if (!addr) std::abort();  // the scheme alone makes it a command address
  if (*addr) check_args(**addr);

  std::array<std::string, 6> texts;
  size_t start = 0;
  for (size_t i = 0; i < texts.size() && start <= in.size(); ++i) {
    const size_t nul = in.find('\0', start);
    const size_t end = nul == std::string_view::npos ? in.size() : nul;
    for (char c : in.substr(start, end - start))
      if (c != '\x1f') texts[i].push_back(c);
    start = end + 1;
  }
  std::string line;
  for (size_t i = 0; i < texts.size(); ++i) line += (i ? "\x1f" : "") + texts[i];

  bool too_long = false, not_gbk = false;
  for (const std::string& t : texts) {
    too_long = too_long || t.size() > quorvix::ui::kWebCmdArgumentLimit;
    not_gbk = not_gbk || !quorvix::try_utf8_to_gbk(t);
  }
  const auto args = quorvix::ui::parse_webcmd_message(line);
  std::string address(quorvix::ui::kWebCmdScheme);
  for (size_t i = 0; i < texts.size(); ++i) address += (i ? "%1F" : "") + encode_component(texts[i]);
  if (quorvix::ui::parse_webcmd_address(address) != std::optional(args)) std::abort();
  if (too_long || not_gbk) {
    if (args || args.error() != (too_long ? WebCmdRefusal::argument_too_long : WebCmdRefusal::not_gbk)) std::abort();
    return 0;
  }
  if (!args) std::abort();
  check_args(*args);
  for (size_t i = 0; i < texts.size(); ++i)
    if (quorvix::try_gbk_to_utf8((*args)[i]) != texts[i]) std::abort();
  return 0;
}
