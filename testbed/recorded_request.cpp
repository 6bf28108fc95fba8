/*
 * Reads parts out of a recorded request and carries the request through a one-line JSON form and
 * back. The accessors cut their answers from request_line and headers on each call and store
 * nothing. Writing sends four strings as hex; reading decodes them and rebuilds request_line and
 * headers from the head, so those two must agree with raw_head for a round trip to be faithful.
 */
#include "recorded_request.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace quorvix::testbed {
namespace {

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower() is undefined for negative values other than EOF, so bytes above 127 must go
           // through unsigned char first.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Accepts only what to_hex() writes: an odd length, an upper-case digit or any other character
// gives nullopt, while empty input gives an empty string.
std::optional<std::string> from_hex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace

std::string RecordedRequest::method() const {
  // Without a space find() returns npos, and the whole line is returned.
  return request_line.substr(0, request_line.find(' '));
}

std::string RecordedRequest::target() const {
  size_t a = request_line.find(' ');
  if (a == std::string::npos) return {};
  size_t b = request_line.find(' ', a + 1);
  // For "GET /x?y=1 HTTP/1.1" a is 3 and b is 10, so 6 characters are taken: "/x?y=1". Without a
  // second space the rest of the line is the target.
  return request_line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

std::string RecordedRequest::path() const {
  std::string t = target();
  return t.substr(0, t.find('?'));
}

std::string RecordedRequest::header(std::string_view name) const {
  for (const std::string& h : headers) {
    size_t colon = h.find(':');
    // A line without a colon can never match here, though header_names() lists it whole.
    if (colon != std::string::npos && iequal(std::string_view(h).substr(0, colon), name))
      return std::string(trim(std::string_view(h).substr(colon + 1)));
  }
  return {};
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  for (const std::string& h : headers) names.push_back(h.substr(0, h.find(':')));
  return names;
}

// request_line and headers are cut from raw_head again when read back, exactly as
// the recorder cut them, so the line carries each byte once.
std::string to_json_line(const RecordedRequest& request) {
  // dump() throws on strings that are not valid UTF-8, so raw bytes must be hex before they enter
  // the JSON.
  nlohmann::json line = {{"service", to_hex(request.service)},
                         {"scheme", to_hex(request.scheme)},
                         {"head", to_hex(request.raw_head)},
                         {"body", to_hex(request.body)}};
  return line.dump();
}

std::optional<RecordedRequest> from_json_line(std::string_view line) {
  nlohmann::json j = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  auto field = [&](const char* name) -> std::optional<std::string> {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return from_hex(it->get<std::string>());
  };
  auto service = field("service"), scheme = field("scheme"), head = field("head"), body = field("body");
  // An empty field is valid; only a missing, non-string or undecodable one rejects the line.
  if (!service || !scheme || !head || !body) return std::nullopt;
  RecordedRequest r;
  r.service = std::move(*service);
  r.scheme = std::move(*scheme);
  r.raw_head = std::move(*head);
  r.body = std::move(*body);
  // "request line CRLF (header CRLF)* CRLF"
  size_t start = 0;
  bool first = true;
  while (start < r.raw_head.size()) {
    size_t end = r.raw_head.find("\r\n", start);
    // The closing blank line shows up as a CRLF right at start. For "GET / HTTP/1.1", "Host: a"
    // and the blank line, start goes 0, 16, 25 and the loop ends there. A tail without CRLF stays
    // in raw_head only.
    if (end == std::string::npos || end == start) break;
    std::string piece = r.raw_head.substr(start, end - start);
    if (first)
      r.request_line = std::move(piece);
    else
      r.headers.push_back(std::move(piece));
    first = false;
    start = end + 2;
  }
  return r;
}

}  // namespace quorvix::testbed
