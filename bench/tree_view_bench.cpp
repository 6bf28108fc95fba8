// The server tree widget at 1k and 1M items: a paint, a selection (with scrolling
// it into view) and a group toggle must cost the same at both sizes. Run under
// an X server (bench/tree_view_scaling.sh starts Xvfb).
#include <benchmark/benchmark.h>

#include <clocale>
#include <memory>
#include <random>

#include <wx/app.h>
#include <wx/frame.h>

#include "tree_view.hpp"

namespace {

using quorvix::gui::TreeView;

// Groups of ten servers, every other group expanded.
quorvix::ui::TreeList make_items(int64_t count) {
  std::vector<quorvix::ui::TreeItem> items;
  items.reserve(static_cast<size_t>(count));
  int group = -1;
  for (int64_t i = 0; i < count; ++i) {
    // A multiple of 11 is a group heading, followed by its servers. With 1000 items there are 91
    // headings, the last at 990 with nine servers.
    if (i % 11 == 0) {
      group = static_cast<int>(i);
      items.push_back({"Group " + std::to_string(i / 11), -1, (i / 11) % 2 == 0, 0xFFC13D, 0x000000, i});
    } else {
      // group is the index of the latest heading and links this row to it; headings carry -1
      // there.
      items.push_back({"Server " + std::to_string(i), group, false, 0x00FF00, 0xFFFFFFFF, i});
    }
  }
  return {std::move(items)};
}

struct Fixture {
  wxFrame* frame = nullptr;
  TreeView* tree = nullptr;
  int64_t size = 0;
};

// Returns the one window the benchmarks share, refilled when the size differs from the last call.
// Call it before the timed loop, or building the items would be timed too.
Fixture& fixture(int64_t size) {
  static Fixture f;
  if (!f.frame) {
    f.frame = new wxFrame(nullptr, wxID_ANY, "tree", wxPoint(0, 0), wxSize(400, 500));
    f.tree = new TreeView(f.frame, wxRect(0, 0, 344, 440), *wxWHITE, {});
    f.frame->Show();
    // Handles the events from showing the frame now, so that they do not fall into a timed loop.
    wxTheApp->Yield(true);
  }
  if (f.size != size) {
    f.tree->set_items(make_items(size));
    f.size = size;
    f.tree->Update();
  }
  return f;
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
