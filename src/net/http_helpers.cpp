/*
 * Builds and takes apart the text an HTTP client handles: URLs, header lines, cookies and bodies
 * converted to GBK. The functions keep no state and return new strings. The header and cookie
 * functions cut text with split_on and rebuild it with join, and extract_set_cookies produces the
 * "; " list that merge_cookies can take as its received side. Both body decoders finish in the
 * same per-character GBK conversion.
 */
#include <optional>
#include <vector>

#include "base/gbk.hpp"
#include "base/text.hpp"
#include "net/http.hpp"

namespace quorvix {
namespace {

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

// Keeps empty pieces, so n separators give n + 1 entries and empty text gives one empty entry. The
// separator must not be empty, or pos would stop advancing and the loop would not end.
std::vector<std::string> split_on(std::string_view text, std::string_view sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    size_t at = text.find(sep, pos);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(pos));
      return out;
    }
    out.emplace_back(text.substr(pos, at - pos));
    pos = at + sep.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// UTF-8 to GBK, one '?' for every character GBK lacks and for every malformed byte.
std::string utf8_to_gbk_per_char(std::string_view in) {
  // A failed conversion becomes an empty string, the same result as for empty input.
  return convert_charset("UTF-8", "CP936", in, Unconvertible::per_utf8_char).value_or(std::string());
}

}  // namespace

std::string normalise_url(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty() || ascii_lower(t).find("http://") == std::string::npos) return std::string(t);
  static const char* hex = "0123456789ABCDEF";
  std::string enc;
  for (unsigned char c : t) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_') {
      enc.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      enc.push_back('+');
    } else {
      enc.push_back('%');
      enc.push_back(hex[c >> 4]);
      enc.push_back(hex[c & 15]);
    }
  }
  return replace_all(replace_all(enc, "%3A", ":"), "%2F", "/");
}

UrlParts split_url(std::string_view url) {
  UrlParts parts;
  std::string lower = ascii_lower(url);
  size_t skip = 0;
  if (lower.starts_with("http://"))
    skip = 7;
  else if (lower.starts_with("https://"))
    skip = 8;
  std::string_view rest = std::string_view(lower).substr(skip);
  size_t slash = rest.find('/');
  std::string_view hostport = rest.substr(0, slash);
  size_t colon = hostport.rfind(':');
  parts.host = std::string(hostport.substr(0, hostport.find(':')));
  if (colon != std::string_view::npos && is_plain_decimal(hostport.substr(colon + 1))) {
    parts.port = c_atoi(hostport.substr(colon + 1));
  } else {
    parts.port = lower.starts_with("https") ? 443 : 80;
  }
  parts.path = slash == std::string_view::npos ? "/" : std::string(url.substr(skip + slash));
  return parts;
}

// Raises the first letter of a name and each letter after '-', leaving other letters and the value
// alone: "content-type: a" becomes "Content-Type: a". Lines without a colon are dropped, blank
// ones included.
std::string normalise_header_names(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string& line : split_on(text, "\r\n")) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    bool up = true;
    for (size_t i = 0; i < colon; ++i) {
      char& c = line[i];
      if (up && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      up = (c == '-');
    }
    kept.push_back(std::move(line));
  }
  return join(kept, "\r\n");
}

std::string extract_set_cookies(std::string_view header_lines) {
  std::vector<std::string> pieces;
  for (const std::string& line : split_on(header_lines, "\r\n")) {
    if (!istarts_with(line, "set-cookie:")) continue;
    // 11 is the length of "set-cookie:".
    std::string_view value = std::string_view(line).substr(11);
    size_t semi = value.find(';');
    if (semi == std::string_view::npos) continue;
    pieces.emplace_back(trim_ascii(value.substr(0, semi)));
  }
  return join(pieces, "; ");
}

// Received cookies come first and replace sent ones of the same name. Sent "a=1; b=2; c=4" with
// received "a=3; b=deleted" gives "a=3; c=4".
std::string merge_cookies(std::string_view sent, std::string_view received) {
  auto split_cookies = [](std::string_view text) {
    std::string t(trim_ascii(text));
    // Splitting on "; " would leave a final ';' attached to the last value.
    if (!t.empty() && t.back() == ';') t.pop_back();
    std::vector<std::string> out;
    for (std::string& piece : split_on(t, "; ")) {
      std::string_view p = trim_ascii(piece);
      if (!p.empty()) out.emplace_back(p);
    }
    return out;
  };
  auto name_of = [](std::string_view cookie) { return std::string(trim_ascii(cookie.substr(0, cookie.find('=')))); };
  std::vector<std::string> rec = split_cookies(received);
  std::vector<std::string> all = rec;
  for (const std::string& s : split_cookies(sent)) {
    bool named = false;
    for (const std::string& r : rec)
      if (name_of(r) == name_of(s)) named = true;
    if (!named) all.push_back(s);
  }
  std::vector<std::string> out;
  for (const std::string& c : all) {
    // Deletion markers are dropped only now, because they had to take part in the name matching
    // above to suppress the sent cookie.
    if (c.ends_with("=deleted")) continue;
    bool dup = false;
    // Only identical text counts as a duplicate; received cookies sharing a name but not a value
    // all stay.
    for (const std::string& o : out)
      if (o == c) dup = true;
    if (!dup) out.push_back(c);
  }
  return join(out, "; ");
}

std::string decode_utf8_text(BytesView bytes) {
  return utf8_to_gbk_per_char(until_nul(bytes));
}

// Returns false, with out unchanged, when the conversion to UTF-8 yields no result. UTF-8 input
// skips that first pass.
bool decode_charset_to_gbk(BytesView bytes, const std::string& charset, std::string& out) {
  std::string lower = ascii_lower(charset);
  if (lower == "utf-8" || lower == "utf8") {
    out = utf8_to_gbk_per_char(bytes);
    return true;
  }
  // Through UTF-8 (U+FFFD for each undecodable byte), so that a character GBK
  // lacks still becomes a single '?'.
  std::optional<std::string> utf8 = convert_charset(charset, "UTF-8", bytes, Unconvertible::per_byte, "\xEF\xBF\xBD");
  if (!utf8) return false;
  out = utf8_to_gbk_per_char(*utf8);
  return true;
}

}  // namespace quorvix
