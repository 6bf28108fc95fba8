#pragma once
// The server list text: a line-oriented list of servers that is at the same time a
// private-profile (INI) text carrying the operator's setup values, the update tasks
// ("Upgrade") and the groups that open expanded ("[expand]"). Everything here is
// pure: it works on GBK bytes and returns records; the tree and the retrieval build
// on it. Any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Rule 1 of the format: every LF and CR becomes 0xFF, then every 0xFF becomes CR LF.
std::string normalise_line_breaks(std::string_view text);
// The same on a text it takes over, in place: a list is never held twice.
std::string normalise_line_breaks_in_place(std::string text);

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

// Removes the first task of kind 1 (launcher self-update).
void remove_first_launcher_task(UpdateTaskList& tasks);

inline constexpr std::string_view kGroupHeaderMarker = "-F-";

// One parsed list, held once: the normalised text and, per server line, a small
// record of positions into it. Fields are cut out of the text when asked for, so
// the list is never copied per layer (tree, window model, launch). Immutable once
// built; shared as std::shared_ptr<const ServerList> and read from any thread.
//
// Tree order (what the server tree shows): per group in order of first
// appearance a header item, then the group's servers in line order. A header
// item is the working record after the last server line with extra1 "-F-", the
// group's name and the group's number.
class ServerList {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  // Parses a normalised text (see normalise_line_breaks), taking it over. The
  // expand flags are read too. A text of 4 GiB or more gives an empty list.
  static std::shared_ptr<ServerList> parse(std::string normalised);

  const std::string& text() const { return text_; }
  bool setup_read() const { return setup_read_; }
  void set_setup_read(bool read) { setup_read_ = read; }

  // Groups, 0-based.
  size_t group_count() const { return groups_.size(); }
  std::string_view group_name(size_t g) const { return view(groups_[g].name); }
  int32_t group_number(size_t g) const { return groups_[g].number; }
  size_t group_size(size_t g) const { return groups_[g].size; }
  // Tree index of the group's header item.
  size_t group_item(size_t g) const { return groups_[g].first_item; }
  bool group_expanded(size_t g) const { return groups_[g].expanded; }
  // 1-based position of the first group named exactly `name`, 0 when none.
  int find_group(std::string_view name) const;
  // Whether the group named `name` opens expanded (its "[expand]" value is 1).
  bool expanded(std::string_view name) const;
  // The "[expand]" value of a group, when the section names it.
  std::optional<int> expand_value(size_t g) const;
  // Server s of group g.
  ServerEntry server(size_t g, size_t s) const { return item(groups_[g].first_item + 1 + s); }

  // Tree items.
  size_t item_count() const { return items_.size(); }
  bool is_header(size_t i) const { return (items_[i] & kHeaderBit) != 0; }
  // A header whose group opens expanded.
  bool item_expanded(size_t i) const { return is_header(i) && groups_[items_[i] & ~kHeaderBit].expanded; }
  // Tree index of the item's group header; -1 for a header.
  int item_parent(size_t i) const;
  // The label: group name or server name (a view into text()).
  std::string_view item_label(size_t i) const;
  // The key's colours of the item's own entry (a header: of the last line).
  std::pair<int32_t, int32_t> item_colours(size_t i) const;
  // The whole entry, built on demand.
  ServerEntry item(size_t i) const;
  std::vector<ServerEntry> items() const;  // every item; for tests and tools

  // Bytes held (text, records, index), for the memory benchmark.
  size_t held_bytes() const;

 private:
  struct Span {
    uint32_t at = 0, size = 0;
  };
  // One server line: where it is and its group. The "=" is found again when the
  // line is cut; the inherited optional fields and group number are derived from
  // with_field_ and the groups' first records, so a record stays small.
  struct Line {
    uint32_t at, size;
    uint32_t group;
  };
  struct Group {
    Span name;
    int32_t number = 0;
    uint32_t first_item = 0, size = 0;
    uint32_t first_record = 0;  // the line that created the group
    int32_t expand_value = 0;
    bool has_expand = false;
    bool expanded = false;
  };
  static constexpr uint32_t kHeaderBit = 0x80000000u;

  std::string_view view(Span s) const { return std::string_view(text_).substr(s.at, s.size); }
  std::string_view line_view(const Line& l) const { return std::string_view(text_).substr(l.at, l.size); }
  uint32_t find_group_index(std::string_view name) const;
  // The record that gives optional field 7 + k to record r (the last one at or
  // before r with that many fields), kNone when none.
  uint32_t field_from(uint32_t r, size_t k) const;
  // The number of the most recently created group at record r.
  int32_t group_number_at(uint32_t r) const;
  void index_group(uint32_t g);
  void read_expand();

  std::string text_;
  std::vector<Line> lines_;
  std::vector<uint32_t> with_field_[3];  // ascending records with at least 7 + k fields
  std::vector<Group> groups_;
  std::vector<uint32_t> items_;        // per tree item: record index, or kHeaderBit | group
  std::vector<uint32_t> group_index_;  // open addressing: group + 1, 0 = empty slot
  bool setup_read_ = false;
};

// The parse steps without the window: normalises, reads the setup section into
// `values` and the tasks into `tasks` (removing the first launcher task unless
// before_first_selection), parses the server lines and reads the expand flags.
// The text is taken over (move it in) and normalised in place.
std::shared_ptr<const ServerList> parse_list_text(std::string text, ListSetupValues& values, UpdateTaskList& tasks,
                                                  bool before_first_selection);

}  // namespace quorvix
