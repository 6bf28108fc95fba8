// The games page for growing catalogues: the time must grow with the number of
// games (each row is escaped and appended once), and writing the 5,000-game
// page takes well under 100 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "catalogue/pages.hpp"

namespace {

std::vector<quorvix::GameEntry> make_games(int64_t n) {
  const std::string name = quorvix::utf8_to_gbk("热血传奇'");
  const std::string intro = quorvix::utf8_to_gbk("经典1.76版本 <复古> & 长久耐玩");
  std::vector<quorvix::GameEntry> games;
  for (int64_t i = 0; i < n; ++i) {
    const std::string id = std::to_string(i + 1);
    games.push_back({id, name + id, name, intro, quorvix::utf8_to_gbk("今日13点"), "http://home.example/" + id,
                     "http://list.example/" + id + ".txt", "http://data.example/" + id, std::to_string(i % 4),
                     std::to_string(n - i), std::to_string(i % 2), "0", "", "http://list2.example/" + id + ".txt",
                     i % 10 == 9 ? "1" : "0"});
  }
  return games;
}

void BM_RenderGamesPage(benchmark::State& state) {
  const auto games = make_games(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string page = quorvix::render_games_page(games, {});
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderGamesPage)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Render and write the page as the launcher does (temporary name, then rename).
void BM_RenderAndWriteGamesPage(benchmark::State& state) {
  const auto games = make_games(state.range(0));
  const auto file = std::filesystem::temp_directory_path() / "quorvix-bench-games.html";
  for (auto _ : state) quorvix::write_file_atomic(file, quorvix::render_games_page(games, {}));
  std::filesystem::remove(file);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderAndWriteGamesPage)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
