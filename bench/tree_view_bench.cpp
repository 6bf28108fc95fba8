// The server tree widget at 1k and 1M items of a parsed server list: loading the
// items (the tree source over the list and the widget's set_items) grows linearly
// with the list; a paint, a selection (with scrolling it into view) and a group
// toggle cost the same at both sizes. Run under an X server
// (bench/tree_view_scaling.sh starts Xvfb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <clocale>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <wx/app.h>
#include <wx/frame.h>

#include "serverlist/server_list.hpp"
#include "serverlist/server_tree.hpp"
#include "tree_view.hpp"

namespace {

using quorvix::gui::TreeView;

// A parsed list of about `count` tree items: groups of ten servers (a header
// item and ten server items), every other group expanded.
std::shared_ptr<const quorvix::ServerList> make_list(int64_t count) {
  static std::map<int64_t, std::shared_ptr<const quorvix::ServerList>> made;
  auto& list = made[count];
  if (list) return list;
  std::string text;
  const int64_t groups = std::max<int64_t>(1, (count + 5) / 11);
  for (int64_t g = 0; g < groups; ++g)
    for (int s = 0; s < 10; ++s)
      text += std::to_string(g % 256) + ",-1=Group" + std::to_string(g) + "|Server" + std::to_string(g * 10 + s) +
              "|x|10.0." + std::to_string(g % 256) + "." + std::to_string(s) + "|7000|" + std::to_string(g) + "\r\n";
  text += "[expand]\r\n";
  for (int64_t g = 0; g < groups; ++g) text += "Group" + std::to_string(g) + "=" + std::to_string(g % 2 == 0) + "\r\n";
  list = quorvix::ServerList::parse(std::move(text));
  return list;
}

struct Fixture {
  wxFrame* frame = nullptr;
  TreeView* tree = nullptr;
  int64_t size = 0;
};

Fixture& fixture(int64_t size) {
  static Fixture f;
  if (!f.frame) {
    f.frame = new wxFrame(nullptr, wxID_ANY, "tree", wxPoint(0, 0), wxSize(400, 500));
    f.tree = new TreeView(f.frame, wxRect(0, 0, 344, 440), *wxWHITE, {});
    f.frame->Show();
    wxTheApp->Yield(true);
  }
  if (f.size != size) {
    f.tree->set_items(quorvix::make_tree_list(make_list(size)));
    f.size = size;
    f.tree->Update();
  }
  return f;
}

// What a new list costs the tree: its items made from the parsed list and taken
// by the widget (the paint that follows is BM_TreePaint).
void BM_TreeLoad(benchmark::State& state) {
  Fixture& f = fixture(1000);
  const auto list = make_list(state.range(0));
  for (auto _ : state) f.tree->set_items(quorvix::make_tree_list(list));
  f.size = -1;
}

void BM_TreePaint(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  f.tree->set_selection(static_cast<int>(state.range(0) / 2));
  for (auto _ : state) {
    // Refresh marks the widget as needing a paint and Update carries it out at once; without
    // Update the loop would not time the painting.
    f.tree->Refresh();
    f.tree->Update();
  }
}

void BM_TreeSelect(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  // The fixed seed repeats the same rows in each run, which keeps timings comparable.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(state.range(0)) - 1);
  for (auto _ : state) {
    f.tree->set_selection(pick(rng));
    f.tree->Update();
  }
}

void BM_TreeToggle(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  // Rounds the middle item down to its group heading: for 1000, 500 / 11 is 45, and 45 * 11 is
  // 495.
  const int group = static_cast<int>((state.range(0) / 2) / 11 * 11);
  for (auto _ : state) {
    f.tree->toggle(group);
    f.tree->Update();
  }
}

BENCHMARK(BM_TreeLoad)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreePaint)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeSelect)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeToggle)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before wxEntryStart, which then uses this application object; wxEntryCleanup deletes
  // it.
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) return 1;
  std::setlocale(LC_CTYPE, "C.UTF-8");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  wxEntryCleanup();
  return 0;
}
