/*
 * Looks up fixed texts by their Text value, which serves as the index into two parallel tables:
 * the UTF-8 entries fixed at compile time and their GBK copies. Status states are first mapped to
 * a Text value and then take the same path.
 */
#include "ui/texts.hpp"

#include <array>

#include "base/gbk.hpp"

namespace quorvix::ui {
namespace {

constexpr std::size_t kCount = static_cast<std::size_t>(Text::count);

struct Entry {
  std::string_view name;
  std::string_view utf8;
};

// The Text enum expands the same list, so entry i belongs to the Text with value i.
constexpr std::array<Entry, kCount> kEntries{{
#define QUORVIX_TEXT(id, utf8) {#id, utf8},
#include "ui/texts.inc"
#undef QUORVIX_TEXT
}};

const std::array<std::string, kCount>& gbk_table() {
  static const std::array<std::string, kCount> table = [] {
    std::array<std::string, kCount> t;
    for (std::size_t i = 0; i < kCount; ++i) t[i] = utf8_to_gbk(kEntries[i].utf8);
    return t;
  }();
  return table;
}

// Text::count equals kCount and is therefore rejected too. Negative values are caught before the
// cast to an unsigned type.
bool in_range(Text id) {
  auto i = static_cast<int>(id);
  return i >= 0 && static_cast<std::size_t>(i) < kCount;
}

}  // namespace

const std::string& text(Text id) {
  static const std::string empty;
  return in_range(id) ? gbk_table()[static_cast<std::size_t>(id)] : empty;
}

const std::string& status_text(int state) {
  static constexpr Text kStates[8] = {Text::status_connected,    Text::status_connect_failed, Text::status_disconnected,
                                      Text::status_connecting,   Text::status_unpacking,      Text::status_ready,
                                      Text::status_reading_list, Text::status_choose_zone};
  static const std::string empty;
  return state >= 1 && state <= 8 ? text(kStates[state - 1]) : empty;
}

std::string_view text_utf8(Text id) {
  return in_range(id) ? kEntries[static_cast<std::size_t>(id)].utf8 : std::string_view{};
}

std::string_view text_name(Text id) {
  return in_range(id) ? kEntries[static_cast<std::size_t>(id)].name : std::string_view{};
}

}  // namespace quorvix::ui
