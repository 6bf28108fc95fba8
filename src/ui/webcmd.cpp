#include "ui/webcmd.hpp"

#include "base/gbk.hpp"
#include "base/text.hpp"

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

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<tl::expected<WebCmdArgs, WebCmdRefusal>> parse_webcmd_address(std::string_view url) {
  if (!iequals_ascii(url.substr(0, kWebCmdScheme.size()), kWebCmdScheme)) return std::nullopt;
  if (url.size() > kWebCmdAddressLimit) return tl::unexpected(WebCmdRefusal::argument_too_long);
  const std::string_view encoded = url.substr(kWebCmdScheme.size());
  std::string line;
  line.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      line += encoded[i];
      continue;
    }
    const int hi = i + 2 < encoded.size() ? hex_value(encoded[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_value(encoded[i + 2]) : -1;
    if (lo < 0) return tl::unexpected(WebCmdRefusal::bad_address);
    line += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return parse_webcmd_message(line);
}

bool route_navigation(const EventBus& bus, std::string_view url_utf8) {
  if (const auto call = parse_webcmd_address(url_utf8)) {
    if (*call) bus.webcmd(**call);
    return false;
  }
  return bus.before_navigate(utf8_to_gbk(url_utf8));
}

}  // namespace quorvix::ui
