// Server list texts from outside: the whole parse (line breaks, setup section,
// upgrade values, server lines, expand flags) must never crash and must keep its
// records consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "serverlist/server_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  quorvix::ListSetupValues values;
  quorvix::UpdateTaskList tasks;
  auto list = quorvix::parse_list_text(text, values, tasks, (size & 1) != 0);
  size_t items = 0;
  for (size_t g = 0; g < list->group_count(); ++g) {
    if (list->group_size(g) == 0) std::abort();
    if (list->find_group(list->group_name(g)) != static_cast<int>(g) + 1) std::abort();
    if (list->group_item(g) != items || !list->is_header(items)) std::abort();
    items += 1 + list->group_size(g);
  }
  if (list->item_count() != items) std::abort();
  for (size_t i = 0; i < list->item_count(); ++i) {
    const int parent = list->item_parent(i);
    if (parent >= static_cast<int>(i) || (parent >= 0 && !list->is_header(parent))) std::abort();
    if (list->item(i).name != list->item_label(i)) std::abort();
  }
  if (tasks.size() > 51) std::abort();
  return 0;
}
