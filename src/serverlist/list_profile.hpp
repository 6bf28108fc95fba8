#pragma once
// A private-profile reader over a text held in memory, built in one pass so that a
// list of many thousand lines is not scanned once per key. Same rules as
// base/profile: section and key names match without ASCII case and with blanks
// around them ignored; the first matching section and the first matching key in it
// win; the value is the text after the first "=", trimmed, with one pair of
// enclosing quotes removed, at most 10239 bytes. Any thread.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorvix {

// The reader's rules for one line, for a caller that walks a section itself:
// blanks (space, tab) trimmed from both ends; the value of the text after "=".
std::string_view profile_trim(std::string_view s);
std::string_view profile_value(std::string_view after_equals);

class ListProfile {
 public:
  explicit ListProfile(std::string_view text);
  // Indexes only the given keys of the given sections (names as looked up later),
  // so the server lines of a long list are not kept as keys.
  ListProfile(std::string_view text, const std::vector<std::pair<std::string_view, std::string_view>>& wanted);
  // The value, or nullopt when the section or the key is absent. The view points
  // into the text given to the constructor (which must outlive this object).
  std::optional<std::string_view> lookup(std::string_view section, std::string_view key) const;

 private:
  void build(std::string_view text, const std::unordered_set<std::string>* wanted);

  // lower-cased section name -> (lower-cased key -> value)
  std::unordered_map<std::string, std::unordered_map<std::string, std::string_view>> sections_;
};

}  // namespace quorvix
