#include "base/profile.hpp"

#include <vector>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"

namespace quorvix {
namespace {

constexpr size_t kMaxValue = 10239;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

struct Line {
  size_t begin;  // first byte of the line
  size_t end;    // one past the last byte before the line break
  size_t next;   // first byte of the next line
};

// Lines end with CR LF, LF or a lone CR.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
    size_t next = j;
    if (next < text.size()) {
      if (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n')
        next += 2;
      else
        ++next;
    }
    lines.push_back({i, j, next});
    i = next;
  }
  return lines;
}

// Last "]" of the line at a character boundary.
size_t last_bracket(std::string_view s) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ']') found = i;
    i += (is_gbk_lead(c) && i + 1 < s.size()) ? 2 : 1;
  }
  return found;
}

enum class Kind { other, section, key };

struct Parsed {
  Kind kind = Kind::other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // raw value, trimmed (keys only)
};

Parsed parse_line(std::string_view line) {
  Parsed p;
  std::string_view s = trim_blanks(line);
  if (s.empty() || s.front() == ';') return p;
  if (s.front() == '[') {
    size_t close = last_bracket(s);
    if (close != std::string_view::npos) {
      p.kind = Kind::section;
      p.name = trim_blanks(s.substr(1, close - 1));
      return p;
    }
    // A header without "]" is read as an ordinary line.
  }
  // "=" (0x3D) is below the GBK trail-byte range, so a plain search is safe.
  size_t eq = s.find('=');
  if (eq == std::string_view::npos) return p;
  p.kind = Kind::key;
  p.name = trim_blanks(s.substr(0, eq));
  p.value = trim_blanks(s.substr(eq + 1));
  return p;
}

bool names_match(std::string_view a, std::string_view b) {
  return iequals_ascii(a, b);
}

std::string finish_value(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  if (v.size() > kMaxValue) {
    // Cut at a character boundary so no half character is returned.
    size_t i = 0;
    while (i < kMaxValue) {
      unsigned char c = static_cast<unsigned char>(v[i]);
      size_t step = (is_gbk_lead(c) && i + 1 < v.size()) ? 2 : 1;
      if (i + step > kMaxValue) break;
      i += step;
    }
    v = v.substr(0, i);
  }
  return std::string(v);
}

bool has_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// A name ending in a lone GBK lead byte would swallow the "]" or "=" written after it.
bool ends_mid_character(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) i += is_gbk_lead(static_cast<unsigned char>(s[i])) ? 2 : 1;
  return i > s.size();
}

// Names and values that the file format can hold without changing its structure.
bool writable(std::string_view section, std::string_view key, std::string_view value) {
  if (section.empty() || key.empty()) return false;
  if (has_break(section) || has_break(key) || has_break(value)) return false;
  if (last_bracket(section) != std::string_view::npos || ends_mid_character(section)) return false;
  if (key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';') return false;
  return true;
}

std::optional<std::string> set_value(std::string_view text, std::string_view section_in, std::string_view key_in,
                                     std::string_view value) {
  std::string_view section = trim_blanks(section_in);
  std::string_view key = trim_blanks(key_in);
  if (!writable(section, key, value)) return std::nullopt;

  std::vector<Line> lines = split_lines(text);
  bool in_section = false;
  const Line* last_content = nullptr;  // last non-empty line of the matching section
  for (const Line& l : lines) {
    std::string_view line = text.substr(l.begin, l.end - l.begin);
    Parsed p = parse_line(line);
    if (p.kind == Kind::section) {
      if (in_section) break;  // only the first matching section is used
      if (names_match(p.name, section)) {
        in_section = true;
        last_content = &l;
      }
      continue;
    }
    if (!in_section) continue;
    if (!trim_blanks(line).empty()) last_content = &l;
    if (p.kind == Kind::key && names_match(p.name, key)) {
      std::string out(text.substr(0, l.begin));
      out.append(p.name);
      out.push_back('=');
      out.append(value);
      out.append(text.substr(l.end));
      return out;
    }
  }

  std::string entry(key);
  entry.push_back('=');
  entry.append(value);
  entry.append("\r\n");
  if (in_section) {
    std::string out(text.substr(0, last_content->next));
    if (last_content->next == last_content->end) out.append("\r\n");  // last line had no break
    out.append(entry);
    out.append(text.substr(last_content->next));
    return out;
  }
  std::string out(text);
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') out.append("\r\n");
  out.push_back('[');
  out.append(section);
  out.append("]\r\n");
  out.append(entry);
  return out;
}

}  // namespace

std::optional<std::string> profile_lookup(std::string_view text, std::string_view section_in, std::string_view key_in) {
  std::string_view section = trim_blanks(section_in);
  std::string_view key = trim_blanks(key_in);
  if (section.empty() || key.empty()) return std::nullopt;
  bool in_section = false;
  for (const Line& l : split_lines(text)) {
    Parsed p = parse_line(text.substr(l.begin, l.end - l.begin));
    if (p.kind == Kind::section) {
      if (in_section) return std::nullopt;  // the first matching section had no such key
      in_section = names_match(p.name, section);
      continue;
    }
    if (in_section && p.kind == Kind::key && names_match(p.name, key)) return finish_value(p.value);
  }
  return std::nullopt;
}

std::string profile_get(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view fallback) {
  auto v = profile_lookup(text, section, key);
  return v ? *v : std::string(fallback);
}

int profile_get_int(std::string_view text, std::string_view section, std::string_view key, int fallback) {
  auto v = profile_lookup(text, section, key);
  if (!v || v->empty()) return fallback;
  return c_atoi(*v);
}

std::string profile_set(std::string_view text, std::string_view section, std::string_view key, std::string_view value) {
  auto out = set_value(text, section, key, value);
  return out ? *out : std::string(text);
}

bool profile_write(const std::filesystem::path& file, std::string_view section, std::string_view key,
                   std::string_view value) {
  std::string text;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    auto old = read_file(file);
    if (!old) return false;  // unreadable: never replace what we could not read
    text = std::move(*old);
  } else if (ec) {
    return false;
  }
  auto out = set_value(text, section, key, value);
  if (!out) return false;
  return write_file_atomic(file, *out);
}

std::string profile_read(const std::filesystem::path& file, std::string_view section, std::string_view key,
                         std::string_view fallback) {
  auto text = read_file(file);
  if (!text) return std::string(fallback);
  return profile_get(*text, section, key, fallback);
}

}  // namespace quorvix
