#include "serverlist/list_profile.hpp"

#include "base/text.hpp"

namespace quorvix {

namespace {

constexpr size_t kMaxValue = 10239;

std::string_view trim_blanks(std::string_view s) {
  return profile_trim(s);
}

std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

std::string_view profile_trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

std::string_view profile_value(std::string_view after_equals) {
  std::string_view value = unquote(trim_blanks(after_equals));
  return value.size() > kMaxValue ? value.substr(0, kMaxValue) : value;
}

ListProfile::ListProfile(std::string_view text) {
  build(text, nullptr);
}

ListProfile::ListProfile(std::string_view text,
                         const std::vector<std::pair<std::string_view, std::string_view>>& wanted) {
  std::unordered_set<std::string> keys;
  for (const auto& [section, key] : wanted) {
    std::string k = ascii_lower(trim_blanks(section));
    // The NUL keeps pairs apart: section "ab" with key "c" and section "a" with key "bc" would
    // otherwise both become "abc". build must join its probe in the same way.
    k += '\0';
    k += ascii_lower(trim_blanks(key));
    keys.insert(std::move(k));
  }
  build(text, &keys);
}

void ListProfile::build(std::string_view text, const std::unordered_set<std::string>* wanted) {
  std::string probe;
  std::unordered_map<std::string, std::string_view>* current = nullptr;
  std::string current_name;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t eol = text.find_first_of("\r\n", pos);
    std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;

    std::string_view t = trim_blanks(line);
    if (t.empty()) continue;
    if (t.front() == '[') {
      size_t close = t.find(']');
      std::string_view name =
          trim_blanks(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      auto [it, inserted] = sections_.try_emplace(ascii_lower(name));
      // A repeated section adds nothing: the first one wins.
      current = inserted ? &it->second : nullptr;
      current_name = it->first;
      continue;
    }
    if (!current) continue;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view raw_key = trim_blanks(t.substr(0, eq));
    if (wanted) {
      probe = current_name;
      probe += '\0';
      probe += ascii_lower(raw_key);
      if (!wanted->count(probe)) continue;
    }
    std::string key = ascii_lower(raw_key);
    current->try_emplace(std::move(key), profile_value(t.substr(eq + 1)));
  }
}

std::optional<std::string_view> ListProfile::lookup(std::string_view section, std::string_view key) const {
  auto s = sections_.find(ascii_lower(trim_blanks(section)));
  if (s == sections_.end()) return std::nullopt;
  auto k = s->second.find(ascii_lower(trim_blanks(key)));
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

}  // namespace quorvix
