// Parsing server lists of growing size: the time must grow with the list, not
// with the square of its groups (one group per 10 server lines).
#include <benchmark/benchmark.h>

#include <string>

#include "serverlist/server_list.hpp"

namespace {

std::string make_list(int64_t lines) {
  std::string text = "[Setup]\r\nKey=abc\r\n刷新速度=60\r\n[Upgrade]\r\n0=0 data a.dat 111 http://h/a\r\n";
  for (int64_t i = 0; i < lines; ++i) {
    int64_t group = i / 10;
    text += std::to_string(i % 256) + ",-1=Group" + std::to_string(group) + "|Server" + std::to_string(i) + "|x|10.0." +
            std::to_string(group % 256) + "." + std::to_string(i % 256) + "|7000|" + std::to_string(group) + "\r\n";
  }
  text += "[expand]\r\nGroup0=1\r\n";
  return text;
}

void BM_ParseServerList(benchmark::State& state) {
  const std::string text = make_list(state.range(0));
  for (auto _ : state) {
    quorvix::ListSetupValues values;
    quorvix::UpdateTaskList tasks;
    auto parsed = quorvix::parse_list_text(text, values, tasks, false);
    benchmark::DoNotOptimize(parsed->item_count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseServerList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
