/*
 * Searches, splits, changes case, parses numbers and converts hex on byte strings. find_gbk,
 * split_gbk and the case mapping walk from the first byte and step over two-byte characters whole,
 * since a GBK trail byte can equal an ASCII letter. The number and hex helpers look at single
 * bytes. c_atoi narrows the result of c_atoll, and iequals_ascii compares two ascii_lower copies.
 */
#include "base/text.hpp"

#include <climits>

#include "base/gbk.hpp"

namespace quorvix {

size_t find_gbk(std::string_view text, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  // Walk character boundaries from the start so a trail byte is never a start.
  size_t i = 0;
  while (i < text.size()) {
    // In the bytes 81 41 41 a search for "A" gives 2, even with `from` at 1, because the first 41
    // is a trail byte. Near the end compare() clips the range, so a longer needle simply does not
    // match.
    if (i >= from && text.compare(i, needle.size(), needle) == 0) return i;
    unsigned char c = static_cast<unsigned char>(text[i]);
    i += (is_gbk_lead(c) && i + 1 < text.size()) ? 2 : 1;
  }
  return std::string_view::npos;
}

std::vector<std::string> split_gbk(std::string_view text, std::string_view sep) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  if (sep.empty()) {
    parts.emplace_back(text);
    return parts;
  }
  // One walk over the character boundaries (a search from the start for every
  // part would make long texts quadratic).
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, sep.size(), sep) == 0) {
      parts.emplace_back(text.substr(start, i - start));
      i += sep.size();
      start = i;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    i += (is_gbk_lead(c) && i + 1 < text.size()) ? 2 : 1;
  }
  // An empty part is kept between separators but not after the last one: "a,,b," split at ","
  // gives "a", "" and "b".
  if (start < text.size()) parts.emplace_back(text.substr(start));
  return parts;
}

int64_t c_atoll(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    neg = text[i] == '-';
    ++i;
  }
  int64_t v = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int d = text[i] - '0';
    // Checked before multiplying, as signed overflow is undefined. With v at 922337203685477580, a
    // 7 still fits and an 8 does not. "-9223372036854775808" therefore takes the overflow path,
    // which yields exactly INT64_MIN.
    if (v > (INT64_MAX - d) / 10) {
      overflow = true;
      break;
    }
    v = v * 10 + d;
  }
  if (overflow) return neg ? INT64_MIN : INT64_MAX;
  return neg ? -v : v;
}

// Clamps instead of wrapping: "3000000000" gives 2147483647. Text without leading digits gives 0.
int c_atoi(std::string_view text) {
  int64_t v = c_atoll(text);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Limits the characters, not the size: a 30-digit text passes, and c_atoll would clamp it.
bool is_plain_decimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

namespace {
// Maps the ASCII letters from..from+25 by `delta`, stepping over GBK characters
// whole (their trail bytes may look like ASCII letters).
std::string map_ascii_letters(std::string_view text, char from, int delta) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    // Lowering the trail byte of 81 41 would turn it into 81 61, a different character. A lead
    // byte at the very end has no partner and is handled as a single byte.
    if (is_gbk_lead(c) && i + 1 < out.size()) {
      ++i;
      continue;
    }
    if (c >= from && c <= from + 25) out[i] = static_cast<char>(c + delta);
  }
  return out;
}
}  // namespace

std::string ascii_lower(std::string_view text) {
  return map_ascii_letters(text, 'A', 32);
}

std::string ascii_upper(std::string_view text) {
  return map_ascii_letters(text, 'a', -32);
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Returns a view into the caller's bytes. GBK trail bytes start at 0x40, so none can be taken for
// a blank.
std::string_view trim_ascii(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string to_hex(std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index before the table.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// `hex` must not view `out`, which is cleared before reading. Odd length or a non-hex digit leaves
// `out` empty.
bool from_hex(std::string_view hex, std::string& out) {
  out.clear();
  if (hex.size() % 2 != 0) return false;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_value(hex[i]);
    int lo = hex_value(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      out.clear();
      return false;
    }
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return true;
}

std::string_view until_nul(std::string_view bytes) {
  size_t pos = bytes.find('\0');
  return pos == std::string_view::npos ? bytes : bytes.substr(0, pos);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t pos = text.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(text.substr(start, pos - start));
    out.append(to);
    // Resumes after the match in the source, so inserted text is not searched again: "a" to "aa"
    // turns "aba" into "aabaa". An empty `from` would never advance, hence the early return.
    start = pos + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace quorvix
