#include "serverlist/server_list.hpp"

#include <algorithm>
#include <cstring>

#include "base/gbk.hpp"
#include "base/text.hpp"
#include "serverlist/list_profile.hpp"

namespace quorvix {

namespace {

// True when sep starts at byte i (sep not empty).
inline bool sep_at(std::string_view text, size_t i, std::string_view sep) {
  return text[i] == sep[0] && text.size() - i >= sep.size() &&
         (sep.size() == 1 || std::memcmp(text.data() + i + 1, sep.data() + 1, sep.size() - 1) == 0);
}

// Step width of the list's split rule at byte i.
inline size_t step_at(std::string_view text, size_t i) {
  return (static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size()) ? 2 : 1;
}

struct SetupKeys {
  std::string notice, homepage, service, contact, refresh, auto_refresh, auto_zone, own_key, remember;
  std::string colour1, colour2, key;
};

const SetupKeys& setup_keys() {
  static const SetupKeys keys{utf8_to_gbk("公告地址"),       utf8_to_gbk("官方首页"),      utf8_to_gbk("客户服务"),
                              utf8_to_gbk("联系客服"),       utf8_to_gbk("刷新速度"),      utf8_to_gbk("自动刷新"),
                              utf8_to_gbk("自动选择游戏区"), utf8_to_gbk("使用自己的key"), utf8_to_gbk("记忆选区"),
                              utf8_to_gbk("物品来源颜色1"),  utf8_to_gbk("物品来源颜色2"), "Key"};
  return keys;
}

// "-1", "0" ... "49": the keys of section "Upgrade", in reading order.
const std::vector<std::string>& upgrade_keys() {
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
    if (text.size() - i >= marker.size() && (text[i] | 0x20) == (marker[0] | 0x20) &&
        iequals_ascii(text.substr(i, marker.size()), marker)) {
      if (++count > 1) return false;
      i += marker.size();
      after = i;
      continue;
    }
    i += step_at(text, i);
  }
  if (count != 1 || after >= text.size()) return false;
  if (rest) *rest = text.substr(after);
  return true;
}

}  // namespace

int ServerGroups::find_group(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? 0 : it->second;
}

ServerGroup& ServerGroups::add_group(std::string name, int32_t group_number) {
  groups_.push_back(ServerGroup{name, group_number, {}});
  index_.emplace(std::move(name), static_cast<int>(groups_.size()));
  return groups_.back();
}

void ServerGroups::clear() {
  groups_.clear();
  index_.clear();
}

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
      end = i + w;
    }
    i += w;
  }
  if (first == std::string_view::npos) return {};
  return line.substr(first, end - first);
}

bool parse_upgrade_value(std::string_view value, UpdateTask& out) {
  std::vector<std::string_view> pieces;
  for (auto p : split_list_text(value, " "))
    if (!p.empty()) pieces.push_back(p);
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
    if (last_start == s.size() - 1) out.subdir.pop_back();
  }
  out.name = std::string(pieces[2]);
  out.md5 = std::string(pieces[3]);
  out.url = std::string(pieces[4]);
  return true;
}

bool read_setup_section(std::string_view normalised, ListSetupValues& values, UpdateTaskList& tasks) {
  tasks.clear();
  if (!single_marker(normalised, "[setup]", nullptr)) return false;

  const SetupKeys& k = setup_keys();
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
  values = std::move(v);

  for (const std::string& key : upgrade_keys()) {
    auto value = profile.lookup("Upgrade", key);
    if (!value || value->empty()) continue;
    UpdateTask task;
    if (parse_upgrade_value(*value, task)) tasks.push_back(std::move(task));
  }
  return true;
}

ServerLines parse_server_lines(std::string_view normalised) {
  ServerLines out;
  ServerEntry& w = out.working;
  // Working vectors reused from line to line.
  std::vector<std::string_view> sides, fields, key;
  for (std::string_view raw : split_list_text(normalised, "\r\n")) {
    std::string_view line = trim_list_line(raw);
    if (line.empty() || line.front() == ';') continue;
    if (count_list_separator(line, "=") != 1) continue;
    split_list_text_into(line, "=", sides);
    if (sides.size() != 2) continue;  // "key=" with nothing after
    split_list_text_into(sides[1], "|", fields);
    if (fields.size() < 6) continue;
    split_list_text_into(sides[0], ",", key);
    if (key.size() == 2) {
      w.text_colour = c_atoi(key[0]);
      w.back_colour = c_atoi(key[1]);
    } else {
      w.text_colour = -1;
      w.back_colour = -1;
    }
    w.name = std::string(fields[1]);
    w.extra1 = std::string(fields[2]);
    w.host = std::string(fields[3]);
    w.port = c_atoi(fields[4]);
    if (fields.size() >= 7) w.second_host = std::string(fields[6]);
    if (fields.size() >= 8) w.second_port = c_atoi(fields[7]);
    if (fields.size() >= 9) w.extra2 = std::string(fields[8]);

    int pos = out.groups.find_group(fields[0]);
    if (pos == 0) {
      w.group_number = c_atoi(fields[5]);
      ServerGroup& g = out.groups.add_group(std::string(fields[0]), w.group_number);
      g.servers.push_back(w);
    } else {
      out.groups.groups()[pos - 1].servers.push_back(w);
    }
  }
  return out;
}

std::map<std::string, int> read_expand_flags(std::string_view normalised, const ServerGroups& groups) {
  std::map<std::string, int> flags;
  std::string_view rest;
  if (!single_marker(normalised, "[expand]", &rest)) return flags;
  std::string text = "[expand]\r\n";
  text += ascii_lower(rest);
  std::vector<std::pair<std::string_view, std::string_view>> wanted;
  wanted.reserve(groups.size());
  for (const auto& g : groups.groups()) wanted.emplace_back("expand", g.name);
  const ListProfile profile(text, wanted);
  for (const auto& g : groups.groups()) {
    auto v = profile.lookup("expand", g.name);
    if (v) flags[g.name] = c_atoi(*v);
  }
  return flags;
}

std::vector<ServerEntry> build_tree_items(const ServerLines& lines) {
  std::vector<ServerEntry> items;
  size_t total = lines.groups.size();
  for (const auto& g : lines.groups.groups()) total += g.servers.size();
  items.reserve(total);
  for (const auto& g : lines.groups.groups()) {
    ServerEntry header = lines.working;
    header.extra1 = std::string(kGroupHeaderMarker);
    header.name = g.name;
    header.group_number = g.group_number;
    items.push_back(std::move(header));
    items.insert(items.end(), g.servers.begin(), g.servers.end());
  }
  return items;
}

void remove_first_launcher_task(UpdateTaskList& tasks) {
  auto it = std::find_if(tasks.begin(), tasks.end(),
                         [](const UpdateTask& t) { return t.kind == static_cast<int>(UpdateKind::launcher); });
  if (it != tasks.end()) tasks.erase(it);
}

ParsedServerList parse_list_text(std::string_view text, ListSetupValues& values, UpdateTaskList& tasks,
                                 bool before_first_selection) {
  ParsedServerList out;
  const std::string normalised = normalise_line_breaks(text);
  out.setup_read = read_setup_section(normalised, values, tasks);
  if (!before_first_selection) remove_first_launcher_task(tasks);
  out.lines = parse_server_lines(normalised);
  out.tree_items = build_tree_items(out.lines);
  out.expand = read_expand_flags(normalised, out.lines.groups);
  return out;
}

}  // namespace quorvix
