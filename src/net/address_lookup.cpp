#include "net/address_lookup.hpp"

#include "base/gbk.hpp"
#include "base/text.hpp"

namespace quorvix {
namespace {

// Both pages are small documents; a larger body is no answer and is refused.
constexpr int64_t kLookupPageMaxBytes = int64_t{1} << 20;

// Text between `open` and the next `close` after it; empty when either is missing.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  size_t a = find_gbk(text, open);
  if (a == std::string::npos) return {};
  a += open.size();
  // A plain byte search suffices: the closing markers used here start with "<" or a line feed,
  // neither of which can be a GBK trail byte.
  size_t b = text.find(close, a);
  if (b == std::string::npos) return {};
  return text.substr(a, b - a);
}

}  // namespace

PublicAddress lookup_public_address(const HttpClient& http, const std::string& start_page,
                                    std::chrono::milliseconds deadline) {
  HttpRequest start;
  start.url = start_page;
  start.extra_headers =
      "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/50.0.2661.87 Safari/537.36";
  start.timeout = std::chrono::seconds(15);
  start.deadline = deadline;
  start.max_body_bytes = kLookupPageMaxBytes;
  HttpResponse first = http.object_request(start);

  std::string frame;
  static const std::string frame_mark = "<iframe src=\"";
  size_t at = first.body.find(frame_mark);
  if (at != std::string::npos) {
    at += frame_mark.size();
    size_t end = first.body.find('"', at);
    if (end != std::string::npos) frame = first.body.substr(at, end - at);
  }
  if (!frame.starts_with("http")) frame = "http:" + frame;

  HttpRequest lookup;
  lookup.url = frame;
  lookup.deadline = deadline;
  lookup.max_body_bytes = kLookupPageMaxBytes;
  HttpResponse second = http.object_request(lookup);
  std::string text = decode_utf8_text(second.body);

  PublicAddress out;
  out.address = between(text, utf8_to_gbk("您的IP地址是："), "</title>");
  out.region = between(text, utf8_to_gbk("来自："), "\n</p>");
  return out;
}

}  // namespace quorvix
