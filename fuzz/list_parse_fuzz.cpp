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
  auto parsed = quorvix::parse_list_text(text, values, tasks, (size & 1) != 0);
  size_t servers = 0;
  for (const auto& g : parsed.lines.groups.groups()) {
    if (g.servers.empty()) std::abort();
    if (parsed.lines.groups.find_group(g.name) == 0) std::abort();
    servers += g.servers.size();
  }
  if (parsed.tree_items.size() != servers + parsed.lines.groups.size()) std::abort();
  if (tasks.size() > 51) std::abort();
  return 0;
}
