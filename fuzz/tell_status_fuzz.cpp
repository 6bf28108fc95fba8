// The download engine's tellStatus replies arrive over its RPC port. Any bytes
// read without crashing; the progress of a reply whose completed length is within
// its total is 0..100; and a reply written from the values read reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "update/download_engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const quorvix::EngineStatus s = quorvix::parse_tell_status(reply);
  const int percent = quorvix::status_percent(s);
  if (percent < 0 || (s.completed <= s.total && percent > 100)) std::abort();
  if (s.status.empty() && !quorvix::is_end_state(s.status)) std::abort();

  const nlohmann::json again = {{"jsonrpc", "2.0"},
                                {"id", 1},
                                {"result",
                                 {{"status", s.status},
                                  {"totalLength", std::to_string(s.total)},
                                  {"completedLength", std::to_string(s.completed)}}}};
  const quorvix::EngineStatus back = quorvix::parse_tell_status(again.dump());
  if (back.status != s.status || back.total != s.total || back.completed != s.completed) std::abort();
  return 0;
}
