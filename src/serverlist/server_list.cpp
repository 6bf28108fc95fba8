#include "serverlist/server_list.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/gbk.hpp"
#include "base/text.hpp"
#include "serverlist/list_profile.hpp"

namespace quorvix {

namespace {

// True when sep starts at byte i (sep not empty).
inline bool sep_at(std::string_view text, size_t i, std::string_view sep) {
  // The size test must come before memcmp, which would otherwise read past the end of the text.
  return text[i] == sep[0] && text.size() - i >= sep.size() &&
         (sep.size() == 1 || std::memcmp(text.data() + i + 1, sep.data() + 1, sep.size() - 1) == 0);
}

// Step width of the list's split rule at byte i.
inline size_t step_at(std::string_view text, size_t i) {
  // A high byte that is the last of the text counts as one, so a walk ends exactly at text.size().
  return (static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size()) ? 2 : 1;
}

struct SetupKeys {
  std::string notice, homepage, service, contact, refresh, auto_refresh, auto_zone, own_key, remember;
  std::string colour1, colour2, key;
};

// Converted once, on first use, because the list text is GBK. The static strings also outlive the
// views that read_setup_section takes of them.
const SetupKeys& setup_keys() {
  static const SetupKeys keys{utf8_to_gbk("公告地址"),       utf8_to_gbk("官方首页"),      utf8_to_gbk("客户服务"),
                              utf8_to_gbk("联系客服"),       utf8_to_gbk("刷新速度"),      utf8_to_gbk("自动刷新"),
                              utf8_to_gbk("自动选择游戏区"), utf8_to_gbk("使用自己的key"), utf8_to_gbk("记忆选区"),
                              utf8_to_gbk("物品来源颜色1"),  utf8_to_gbk("物品来源颜色2"), "Key"};
  return keys;
}

// "-1", "0" ... "49": the keys of section "Upgrade", in reading order.
const std::vector<std::string>& upgrade_keys() {
  // This order decides the order of the tasks, whatever the order of lines in the text: "-1"
  // first, then "0" up to "49", 51 keys in all.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = -1; i <= 49; ++i) k.push_back(std::to_string(i));
    return k;
  }();
  return keys;
}

// True when the text holds `marker` (lower case) exactly once, compared without
// ASCII case at character boundaries, with something after it. `rest` receives
// the text after the marker.
bool single_marker(std::string_view text, std::string_view marker, std::string_view* rest) {
  size_t count = 0, after = 0, i = 0;
  while (i < text.size()) {
    // Setting bit 0x20 on both sides is a cheap first test that ignores letter case; the full
    // comparison then decides.
    if (text.size() - i >= marker.size() && (text[i] | 0x20) == (marker[0] | 0x20) &&
        iequals_ascii(text.substr(i, marker.size()), marker)) {
      if (++count > 1) return false;
      i += marker.size();
      after = i;
      continue;
    }
    i += step_at(text, i);
  }
  // A marker that closes the text fails here: "[Setup]" alone gives false, "[Setup]x" gives true
  // with rest "x".
  if (count != 1 || after >= text.size()) return false;
  if (rest) *rest = text.substr(after);
  return true;
}

}  // namespace

// CR and LF are replaced separately, so "a\r\nb" becomes "a\r\n\r\nb". The empty line this creates
// does no harm to the server lines, since the line walk in ServerList::parse skips empty ones.
std::string normalise_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n' || c == '\r' || static_cast<unsigned char>(c) == 0xFF) {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string normalise_line_breaks_in_place(std::string text) {
  auto is_break = [](char c) { return c == '\n' || c == '\r' || static_cast<unsigned char>(c) == 0xFF; };
  const auto breaks = static_cast<size_t>(std::count_if(text.begin(), text.end(), is_break));
  if (breaks == 0) return text;
  // Each break byte grows by one; filling from the end, the write position never
  // falls below the read position, so no byte is overwritten before it is read.
  size_t read = text.size();
  // For "a\nb" the size goes from 3 to 4: "b" moves to index 3, the break fills 2 and 1, and "a"
  // stays at 0.
  text.resize(text.size() + breaks);
  size_t write = text.size();
  while (read > 0) {
    const char c = text[--read];
    if (is_break(c)) {
      text[--write] = '\n';
      text[--write] = '\r';
    } else {
      text[--write] = c;
    }
  }
  return text;
}

// With separator "|", "a||b|" gives "a", "" and "b". An empty separator gives the whole text as
// one part, and an empty text gives none. The old contents of `parts` are dropped, so one vector
// can serve many calls.
void split_list_text_into(std::string_view text, std::string_view sep, std::vector<std::string_view>& parts) {
  parts.clear();
  if (text.empty()) return;
  if (sep.empty()) {
    parts.push_back(text);
    return;
  }
  size_t start = 0, i = 0;
  while (i < text.size()) {
    if (sep_at(text, i, sep)) {
      parts.push_back(text.substr(start, i - start));
      i += sep.size();
      start = i;
      continue;
    }
    i += step_at(text, i);
  }
  if (start < text.size()) parts.push_back(text.substr(start));
}

std::vector<std::string_view> split_list_text(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> parts;
  split_list_text_into(text, sep, parts);
  return parts;
}

// This is not always the number of parts less one: "a|b" has one separator and "a|b|" has two, yet
// both split into two parts.
size_t count_list_separator(std::string_view text, std::string_view sep) {
  if (sep.empty()) return 0;
  size_t n = 0, i = 0;
  while (i < text.size()) {
    if (sep_at(text, i, sep)) {
      ++n;
      i += sep.size();
      continue;
    }
    i += step_at(text, i);
  }
  return n;
}

std::string_view trim_list_line(std::string_view line) {
  // Walk characters from the start so a trailing 0xA1 0xA1 is only taken for a
  // space when it is a whole character.
  size_t first = std::string_view::npos, end = 0, i = 0;
  while (i < line.size()) {
    size_t w = step_at(line, i);
    bool blank = line[i] == ' ' || (w == 2 && static_cast<unsigned char>(line[i]) == 0xA1 &&
                                    static_cast<unsigned char>(line[i + 1]) == 0xA1);
    if (!blank) {
      if (first == std::string_view::npos) first = i;
      // `end` moves past each non-blank character, so blanks inside the line survive: " a b "
      // gives first 1 and end 4, that is "a b".
      end = i + w;
    }
    i += w;
  }
  if (first == std::string_view::npos) return {};
  return line.substr(first, end - first);
}

bool parse_upgrade_value(std::string_view value, UpdateTask& out) {
  std::vector<std::string_view> pieces;
  // A run of spaces yields empty parts, which are dropped, so columns may be padded. A space
  // inside a path or URL makes a sixth piece and the value is refused.
  for (auto p : split_list_text(value, " "))
    if (!p.empty()) pieces.push_back(p);
  // Checked before the first write, so `out` is untouched when the value is refused.
  if (pieces.size() != 5) return false;
  out.kind = c_atoi(pieces[0]);
  out.subdir = std::string(pieces[1]);
  if (!out.subdir.empty() && (out.subdir.back() == '\\' || out.subdir.back() == '/')) {
    // A trailing separator is only a separator when it is not the trail byte of a
    // double-byte character.
    std::string_view s = out.subdir;
    size_t i = 0, last_start = 0;
    while (i < s.size()) {
      last_start = i;
      i += step_at(s, i);
    }
    // For "dir\" the last character starts at 3, which is size 4 less one, and it is removed. A
    // double-byte character whose second byte is 0x5C starts at size less two and is kept whole.
    if (last_start == s.size() - 1) out.subdir.pop_back();
  }
  out.name = std::string(pieces[2]);
  out.md5 = std::string(pieces[3]);
  out.url = std::string(pieces[4]);
  return true;
}

bool read_setup_section(std::string_view normalised, ListSetupValues& values, UpdateTaskList& tasks) {
  tasks.clear();
  // On this return `tasks` is already empty while `values` keeps what the caller had in it.
  if (!single_marker(normalised, "[setup]", nullptr)) return false;

  const SetupKeys& k = setup_keys();
  // These pairs are views into the static key strings and into literals, so they stay valid for as
  // long as the profile may use them.
  std::vector<std::pair<std::string_view, std::string_view>> wanted;
  for (const std::string* key : {&k.notice, &k.homepage, &k.service, &k.contact, &k.refresh, &k.auto_refresh,
                                 &k.auto_zone, &k.own_key, &k.remember, &k.colour1, &k.colour2, &k.key})
    wanted.emplace_back("Setup", *key);
  for (const std::string& key : upgrade_keys()) wanted.emplace_back("Upgrade", key);
  const ListProfile profile(normalised, wanted);
  auto text = [&](const std::string& key, std::string_view fallback) {
    auto v = profile.lookup("Setup", key);
    return v ? std::string(*v) : std::string(fallback);
  };
  auto number = [&](const std::string& key, int fallback) {
    auto v = profile.lookup("Setup", key);
    return v ? c_atoi(*v) : fallback;
  };
  ListSetupValues v;
  v.setup.notice_url = text(k.notice, "");
  v.setup.homepage_url = text(k.homepage, "");
  v.setup.service_url = text(k.service, "");
  v.setup.contact_url = text(k.contact, "");
  v.setup.refresh_seconds = number(k.refresh, 0);
  v.setup.auto_refresh = number(k.auto_refresh, 0);
  v.setup.auto_select_zone = text(k.auto_zone, "");
  v.setup.use_own_key = text(k.own_key, "0");
  v.setup.remember_zone = number(k.remember, 0);
  v.item_colour_1 = text(k.colour1, "-1");
  v.item_colour_2 = text(k.colour2, "-1");
  v.client_key = text(k.key, "");
  // The record is built apart and assigned whole, so a key absent from this text gets its default
  // and not a value left from an earlier list.
  values = std::move(v);

  for (const std::string& key : upgrade_keys()) {
    auto value = profile.lookup("Upgrade", key);
    if (!value || value->empty()) continue;
    UpdateTask task;
    // A malformed value is dropped by itself; the keys after it are still read.
    if (parse_upgrade_value(*value, task)) tasks.push_back(std::move(task));
  }
  return true;
}

namespace {

// Splits `text` at the single-byte separator under the list's rule, keeping the
// first `max` parts in `out`. Returns the number of parts, but stops counting at
// max + 1, which is all a caller needs to know ("more than max").
size_t split_bounded(std::string_view text, char sep, std::string_view* out, size_t max) {
  // With max 2, "a,b,c,d" stores "a" and "b" and returns 3 at the third comma without reading on.
  // "a," returns 1, because an empty remainder is no part.
  size_t n = 0, start = 0, i = 0;
  while (i < text.size()) {
    if (text[i] == sep) {
      if (n < max) out[n] = text.substr(start, i - start);
      if (++n > max) return n;
      start = ++i;
      continue;
    }
    i += step_at(text, i);
  }
  if (start < text.size()) {
    if (n < max) out[n] = text.substr(start);
    ++n;
  }
  return n;
}

// Position of the only "=" of a server line (outside double-byte characters)
// with something after it; npos when the line is no server line on that count.
size_t single_equals(std::string_view line) {
  size_t eq = std::string_view::npos, i = 0;
  while (i < line.size()) {
    if (line[i] == '=') {
      // A second "=" disqualifies the line, so "a=b=c" gives npos, as does "a=" with nothing
      // behind it.
      if (eq != std::string_view::npos) return std::string_view::npos;
      eq = i++;
      continue;
    }
    i += step_at(line, i);
  }
  return (eq == std::string_view::npos || eq + 1 >= line.size()) ? std::string_view::npos : eq;
}

// The fields of one line as views into the list text, valid only while that text lives. Entries of
// `f` from `count` on are empty views, so reading them is harmless.
struct LineFields {
  std::string_view f[9];
  size_t count = 0;  // fields, at most 9 kept
  int32_t text_colour = -1, back_colour = -1;
};

LineFields cut_line(std::string_view line, size_t eq, bool colours) {
  LineFields out;
  // split_bounded may return 10 to say "more than nine", hence the cap. Fields past the ninth are
  // ignored and the line is still accepted.
  out.count = std::min<size_t>(split_bounded(line.substr(eq + 1), '|', out.f, 9), 9);
  if (colours) {
    std::string_view key[2];
    // Exactly two numbers are needed: "255,0" sets both colours, while "255", "255," and "1,2,3"
    // leave both at -1.
    if (split_bounded(line.substr(0, eq), ',', key, 2) == 2) {
      out.text_colour = c_atoi(key[0]);
      out.back_colour = c_atoi(key[1]);
    }
  }
  return out;
}

size_t hash_name(std::string_view name) {
  return std::hash<std::string_view>{}(name);
}

// An upper bound of the non-empty lines of a normalised text, for one exact
// reservation of the records instead of doubling growth.
size_t count_lines(std::string_view text) {
  // Starts at one for a last line without a break. "a\r\n\r\nb" counts the first break but not the
  // second, which gives 2; a closing break makes the result one too high, which is fine for a
  // reservation.
  size_t n = 1;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (!hit) break;
    const char* q = static_cast<const char*>(hit);
    // A break that closes a line with something in it: not right after another break.
    if (q - text.data() >= 2 && q[-2] != '\n') ++n;
    p = q + 1;
  }
  return n;
}

}  // namespace

uint32_t ServerList::find_group_index(std::string_view name) const {
  // Needed before the mask is formed: with an empty table, size less one would wrap round and the
  // first probe would read outside it.
  if (group_index_.empty()) return kNone;
  const size_t mask = group_index_.size() - 1;
  // Linear probing from the hashed slot. It ends because index_group keeps at least half of the
  // slots empty, and names are compared in full since different names can share a slot.
  for (size_t slot = hash_name(name) & mask;; slot = (slot + 1) & mask) {
    const uint32_t g = group_index_[slot];
    if (g == 0) return kNone;
    if (view(groups_[g - 1].name) == name) return g - 1;
  }
}

// Expects group g to be in groups_ already and its name not to be in the table, which
// ServerList::parse ensures by searching first.
void ServerList::index_group(uint32_t g) {
  // Load at most one half: grow (and re-place every group) before that.
  if ((groups_.size()) * 2 > group_index_.size()) {
    // The size starts at 16 and doubles, so it stays a power of two, as the masks require. The
    // ninth group needs 18 slots under the half-full rule and so takes the table from 16 to 32.
    std::vector<uint32_t> table(std::max<size_t>(16, group_index_.size() * 2), 0);
    group_index_.swap(table);
    // The nested calls find the larger table and do not grow it again. Group g is left out here
    // because it is placed below.
    for (uint32_t k = 0; k < groups_.size(); ++k)
      if (k != g) index_group(k);
  }
  const size_t mask = group_index_.size() - 1;
  size_t slot = hash_name(view(groups_[g].name)) & mask;
  while (group_index_[slot] != 0) slot = (slot + 1) & mask;
  // Stored as g + 1 because 0 means an empty slot.
  group_index_[slot] = g + 1;
}

std::shared_ptr<ServerList> ServerList::parse(std::string normalised) {
  auto list = std::make_shared<ServerList>();
  if (normalised.size() >= kNone) return list;
  list->text_ = std::move(normalised);
  const std::string_view text = list->text_;
  list->lines_.reserve(count_lines(text));

  auto take_line = [&](size_t at, size_t size) {
    std::string_view line = trim_list_line(text.substr(at, size));
    if (line.empty() || line.front() == ';') return;
    const size_t eq = single_equals(line);
    if (eq == std::string_view::npos) return;
    const LineFields f = cut_line(line, eq, false);
    if (f.count < 6) return;
    const auto record = static_cast<uint32_t>(list->lines_.size());
    for (size_t k = 0; k < 3; ++k)
      if (f.count >= 7 + k) list->with_field_[k].push_back(record);
    uint32_t g = list->find_group_index(f.f[0]);
    if (g == kNone) {
      g = static_cast<uint32_t>(list->groups_.size());
      Group group;
      group.name = {static_cast<uint32_t>(f.f[0].data() - text.data()), static_cast<uint32_t>(f.f[0].size())};
      group.number = c_atoi(f.f[5]);
      group.first_record = record;
      list->groups_.push_back(group);
      list->index_group(g);
    }
    ++list->groups_[g].size;
    list->lines_.push_back(
        Line{static_cast<uint32_t>(line.data() - text.data()), static_cast<uint32_t>(line.size()), g});
  };
  // Lines end at CR LF, searched under the split rule.
  size_t start = 0, i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      if (i > start) take_line(start, i - start);
      i += 2;
      start = i;
      continue;
    }
    i += step_at(text, i);
  }
  if (start < text.size()) take_line(start, text.size() - start);

  // Tree order: each group's header, then its servers in line order.
  std::vector<uint32_t> cursor(list->groups_.size());
  uint32_t next = 0;
  for (size_t g = 0; g < list->groups_.size(); ++g) {
    list->groups_[g].first_item = next;
    cursor[g] = next + 1;
    next += 1 + list->groups_[g].size;
  }
  list->items_.resize(next);
  for (size_t g = 0; g < list->groups_.size(); ++g)
    list->items_[list->groups_[g].first_item] = kHeaderBit | static_cast<uint32_t>(g);
  for (uint32_t r = 0; r < list->lines_.size(); ++r) list->items_[cursor[list->lines_[r].group]++] = r;
  list->read_expand();
  return list;
}

void ServerList::read_expand() {
  std::string_view rest;
  if (groups_.empty() || !single_marker(text_, "[expand]", &rest)) return;
  // The section is read as the profile reader reads "[expand]" followed by the
  // lower-cased rest: its keys up to the next section line, the first of each key
  // winning, a group looked up by its trimmed, lower-cased name. Instead of an
  // index of every key line, the groups are placed in a table by that name
  // (group + 1, 0 = empty slot) and each key line looks its groups up there.
  // Lowering a line alone equals lowering it within the rest: every line starts
  // after a LF, where the double-byte stepping is in step.
  const size_t size = std::bit_ceil(groups_.size() * 2);
  const size_t mask = size - 1;
  std::vector<uint32_t> table(size, 0);
  auto group_key = [&](uint32_t g) { return ascii_lower(profile_trim(view(groups_[g].name))); };
  for (uint32_t g = 0; g < groups_.size(); ++g) {
    size_t slot = hash_name(group_key(g)) & mask;
    while (table[slot] != 0) slot = (slot + 1) & mask;
    table[slot] = g + 1;
  }
  size_t pos = 0;
  while (pos < rest.size()) {
    const size_t eol = rest.find_first_of("\r\n", pos);
    const std::string_view line = rest.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? rest.size() : eol + 1;
    const std::string_view t = profile_trim(line);
    if (t.empty()) continue;
    if (t.front() == '[') break;  // a later "[expand]" adds nothing either
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = ascii_lower(profile_trim(t.substr(0, eq)));
    const int value = c_atoi(profile_value(t.substr(eq + 1)));
    for (size_t slot = hash_name(key) & mask; table[slot] != 0; slot = (slot + 1) & mask) {
      Group& g = groups_[table[slot] - 1];
      // Every group of one key is set by the key's first line.
      if (g.has_expand || group_key(table[slot] - 1) != key) continue;
      g.has_expand = true;
      g.expand_value = value;
      g.expanded = value == 1;
    }
  }
}

uint32_t ServerList::field_from(uint32_t r, size_t k) const {
  const std::vector<uint32_t>& with = with_field_[k];
  auto it = std::upper_bound(with.begin(), with.end(), r);
  return it == with.begin() ? kNone : *(it - 1);
}

int32_t ServerList::group_number_at(uint32_t r) const {
  // Groups are created in record order, so their first records ascend; record r
  // belongs to a server line, so at least the first group was created by then.
  auto it = std::upper_bound(groups_.begin(), groups_.end(), r,
                             [](uint32_t rec, const Group& g) { return rec < g.first_record; });
  return (it - 1)->number;
}

int ServerList::find_group(std::string_view name) const {
  const uint32_t g = find_group_index(name);
  return g == kNone ? 0 : static_cast<int>(g) + 1;
}

bool ServerList::expanded(std::string_view name) const {
  const uint32_t g = find_group_index(name);
  return g != kNone && groups_[g].expanded;
}

std::optional<int> ServerList::expand_value(size_t g) const {
  if (!groups_[g].has_expand) return std::nullopt;
  return groups_[g].expand_value;
}

// Goes from the item to its record, then to the record's group and that group's header position,
// so no search is needed.
int ServerList::item_parent(size_t i) const {
  if (is_header(i)) return -1;
  return static_cast<int>(groups_[lines_[items_[i]].group].first_item);
}

std::string_view ServerList::item_label(size_t i) const {
  if (is_header(i)) return view(groups_[items_[i] & ~kHeaderBit].name);
  const Line& l = lines_[items_[i]];
  const std::string_view line = line_view(l);
  std::string_view f[2];
  split_bounded(line.substr(single_equals(line) + 1), '|', f, 2);
  return f[1];
}

std::pair<int32_t, int32_t> ServerList::item_colours(size_t i) const {
  const Line& l = is_header(i) ? lines_.back() : lines_[items_[i]];
  const std::string_view line = line_view(l);
  std::string_view key[2];
  if (split_bounded(line.substr(0, single_equals(line)), ',', key, 2) != 2) return {-1, -1};
  return {c_atoi(key[0]), c_atoi(key[1])};
}

ServerEntry ServerList::item(size_t i) const {
  const bool header = is_header(i);
  const Line& l = header ? lines_.back() : lines_[items_[i]];
  const auto r = static_cast<uint32_t>(&l - lines_.data());
  const std::string_view line = line_view(l);
  const LineFields f = cut_line(line, single_equals(line), true);
  ServerEntry e;
  e.name = std::string(f.f[1]);
  e.extra1 = std::string(f.f[2]);
  e.host = std::string(f.f[3]);
  e.port = c_atoi(f.f[4]);
  e.group_number = group_number_at(r);
  e.text_colour = f.text_colour;
  e.back_colour = f.back_colour;
  auto optional_field = [&](int k) -> std::string_view {
    const uint32_t from = field_from(r, k);
    if (from == kNone) return {};
    const std::string_view src = line_view(lines_[from]);
    return cut_line(src, single_equals(src), false).f[6 + k];
  };
  e.second_host = std::string(optional_field(0));
  e.second_port = c_atoi(optional_field(1));
  e.extra2 = std::string(optional_field(2));
  if (header) {
    const Group& g = groups_[items_[i] & ~kHeaderBit];
    e.extra1 = std::string(kGroupHeaderMarker);
    e.name = std::string(view(g.name));
    e.group_number = g.number;
  }
  return e;
}

std::vector<ServerEntry> ServerList::items() const {
  std::vector<ServerEntry> out;
  out.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) out.push_back(item(i));
  return out;
}

size_t ServerList::held_bytes() const {
  size_t with = 0;
  for (const auto& w : with_field_) with += w.capacity() * sizeof(uint32_t);
  return text_.capacity() + lines_.capacity() * sizeof(Line) + with + groups_.capacity() * sizeof(Group) +
         items_.capacity() * sizeof(uint32_t) + group_index_.capacity() * sizeof(uint32_t);
}
void remove_first_launcher_task(UpdateTaskList& tasks) {
  auto it = std::find_if(tasks.begin(), tasks.end(),
                         [](const UpdateTask& t) { return t.kind == static_cast<int>(UpdateKind::launcher); });
  if (it != tasks.end()) tasks.erase(it);
}

std::shared_ptr<const ServerList> parse_list_text(std::string text, ListSetupValues& values, UpdateTaskList& tasks,
                                                  bool before_first_selection) {
  std::string normalised = normalise_line_breaks_in_place(std::move(text));
  // Must run before the text is moved into ServerList::parse below. It also fills `tasks`, so the
  // launcher task can be removed only after it.
  const bool setup_read = read_setup_section(normalised, values, tasks);
  if (!before_first_selection) remove_first_launcher_task(tasks);
  auto list = ServerList::parse(std::move(normalised));
  // Set while the list is still held as non-const; the caller receives it as const and can share
  // it between threads.
  list->set_setup_read(setup_read);
  return list;
}
}  // namespace quorvix
