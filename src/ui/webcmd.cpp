#include "ui/webcmd.hpp"

#include "base/gbk.hpp"

namespace quorvix::ui {

tl::expected<WebCmdArgs, WebCmdRefusal> webcmd_args(const std::array<std::string_view, 6>& utf8) {
  for (std::string_view a : utf8)
    if (a.size() > kWebCmdArgumentLimit) return tl::unexpected(WebCmdRefusal::argument_too_long);
  WebCmdArgs args;
  for (size_t i = 0; i < args.size(); ++i) {
    std::optional<std::string> gbk = try_utf8_to_gbk(utf8[i]);
    if (!gbk) return tl::unexpected(WebCmdRefusal::not_gbk);
    args[i] = std::move(*gbk);
  }
  return args;
}

tl::expected<WebCmdArgs, WebCmdRefusal> parse_webcmd_message(std::string_view msg) {
  std::array<std::string_view, 6> parts;
  size_t start = 0;
  for (size_t i = 0; i < parts.size() && start <= msg.size(); ++i) {
    const size_t end = i + 1 == parts.size() ? std::string_view::npos : msg.find('\x1f', start);
    parts[i] = msg.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? msg.size() + 1 : end + 1;
  }
  return webcmd_args(parts);
}

}  // namespace quorvix::ui
