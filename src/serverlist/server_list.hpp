#pragma once
// The server list text: a line-oriented list of servers that is at the same time a
// private-profile (INI) text carrying the operator's setup values, the update tasks
// ("Upgrade") and the groups that open expanded ("[expand]"). Everything here is
// pure: it works on GBK bytes and returns records; the tree and the retrieval build
// on it. Any thread.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "update/update_task.hpp"

namespace quorvix {

struct ServerEntry {
  std::string name;          // field 2
  std::string extra1;        // field 3, kept only ("-F-" marks a group header item)
  std::string host;          // field 4, login server address
  int32_t port = 0;          // field 5
  std::string second_host;   // field 7 (optional)
  int32_t group_number = 0;  // field 6
  int32_t second_port = 0;   // field 8 (optional)
  std::string extra2;        // field 9 (optional), kept only
  int32_t text_colour = -1;  // first number of the key; -1 = default
  int32_t back_colour = -1;  // second number of the key; -1 = default

  bool operator==(const ServerEntry&) const = default;
};

struct ServerGroup {
  std::string name;
  int32_t group_number = 0;
  std::vector<ServerEntry> servers;
};

struct ServerListSetup {
  std::string notice_url;         // "公告地址"
  std::string homepage_url;       // "官方首页"
  std::string service_url;        // "客户服务"
  std::string contact_url;        // "联系客服"
  int32_t refresh_seconds = 0;    // "刷新速度"
  int32_t auto_refresh = 0;       // "自动刷新"
  std::string auto_select_zone;   // "自动选择游戏区"
  std::string use_own_key = "0";  // "使用自己的key"
  int32_t remember_zone = 0;      // "记忆选区"
};

// The setup record plus the three further values read from the same section.
struct ListSetupValues {
  ServerListSetup setup;
  std::string item_colour_1 = "-1";  // "物品来源颜色1"
  std::string item_colour_2 = "-1";  // "物品来源颜色2"
  std::string client_key;            // "Key"
};

// The groups of one list in order of first appearance, with a name index so a
// lookup does not scan the list.
class ServerGroups {
 public:
  // 1-based position of the first group named exactly `name`, 0 when none.
  int find_group(std::string_view name) const;
  const std::vector<ServerGroup>& groups() const { return groups_; }
  std::vector<ServerGroup>& groups() { return groups_; }
  // Appends a new group; the caller has checked find_group first.
  ServerGroup& add_group(std::string name, int32_t group_number);
  void clear();
  size_t size() const { return groups_.size(); }

 private:
  std::vector<ServerGroup> groups_;
  std::unordered_map<std::string, int> index_;  // name -> 1-based position
};

struct ServerLines {
  ServerGroups groups;
  ServerEntry working;  // the working record after the last server line
};

// Rule 1 of the format: every LF and CR becomes 0xFF, then every 0xFF becomes CR LF.
std::string normalise_line_breaks(std::string_view text);

// The list's split rule: separator searched left to right, never inside a
// double-byte character (a byte >= 0x80 skips the next); empty parts before a
// separator count, an empty remainder after the last separator does not.
// The views point into `text`.
std::vector<std::string_view> split_list_text(std::string_view text, std::string_view sep);
void split_list_text_into(std::string_view text, std::string_view sep, std::vector<std::string_view>& parts);
// Number of occurrences of sep under the same rule.
size_t count_list_separator(std::string_view text, std::string_view sep);

// Trims ASCII spaces and ideographic spaces (0xA1 0xA1) from both ends; tabs stay.
std::string_view trim_list_line(std::string_view line);

// Reads section "Setup" and section "Upgrade". Always empties `tasks` first. When
// the lower-cased text holds the marker "[setup]" exactly once and something
// follows it, `values` is overwritten (missing keys take their defaults) and the
// valid upgrade values are appended to `tasks`; returns whether it read.
bool read_setup_section(std::string_view normalised, ListSetupValues& values, UpdateTaskList& tasks);

// One "Upgrade" value: five space-separated pieces, else nullopt-like false.
bool parse_upgrade_value(std::string_view value, UpdateTask& out);

// The server-line parse of a normalised text.
ServerLines parse_server_lines(std::string_view normalised);

// Expand flags of section "[expand]" for the given groups: name -> integer value
// (only groups named in the section appear). Empty when the marker is missing,
// duplicated or last.
std::map<std::string, int> read_expand_flags(std::string_view normalised, const ServerGroups& groups);

// Flat tree order: per group a header item ("-F-" in extra1, group name and number,
// other fields from the working record), then copies of its servers.
std::vector<ServerEntry> build_tree_items(const ServerLines& lines);
inline constexpr std::string_view kGroupHeaderMarker = "-F-";

// Removes the first task of kind 1 (launcher self-update).
void remove_first_launcher_task(UpdateTaskList& tasks);

// Everything a list text yields, for the tree, the tools and the tests.
struct ParsedServerList {
  bool setup_read = false;
  ServerLines lines;
  std::vector<ServerEntry> tree_items;
  std::map<std::string, int> expand;  // group name -> value; 1 opens expanded
  bool expanded(const std::string& group) const {
    auto it = expand.find(group);
    return it != expand.end() && it->second == 1;
  }
};

// The parse steps without the window: normalises, reads the setup section into
// `values` and the tasks into `tasks` (removing the first launcher task unless
// before_first_selection), parses the server lines, builds the tree items and
// reads the expand flags.
ParsedServerList parse_list_text(std::string_view text, ListSetupValues& values, UpdateTaskList& tasks,
                                 bool before_first_selection);

}  // namespace quorvix
