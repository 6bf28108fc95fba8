/*
 * Runs the update window on real window and overlay models, without a screen. The job given to
 * open works on the window's own thread, while its reports wait in the dispatcher until the test
 * thread runs them; the continuation then stores the result in closed. Tests therefore open, let
 * the job go on, pump the dispatcher and only then look at the final state. Where the state in
 * between matters, a promise holds the job back. Most jobs run the real update worker against the
 * recording host; the speed test feeds the window by hand.
 */
#include "update/update_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "support/system_platform.hpp"
#include "support/test_support.hpp"
#include "ui/texts.hpp"
#include "update/builtin_patches.hpp"
#include "update/client_builder.hpp"
#include "update_fakes.hpp"
#include "zip_fixture.hpp"

namespace quorvix {
namespace {

namespace uc = update_controls;
namespace fs = std::filesystem;

// The worker's pauses cost no time in these tests.
class InstantClock final : public Clock {
 public:
  int64_t now_ms() const override { return 0; }
  // Returns false once a stop is requested, so a cancelled job still learns of it although no time
  // passes.
  bool sleep_for(int64_t, std::stop_token stop) override { return !stop.stop_requested(); }
  int64_t wall_seconds() const override { return 0; }
};

// The order of the members matters: window comes after the models, dispatcher, clocks and host, so
// it is destroyed before them and its job cannot outlive what it uses.
class UpdateWindowTest : public ::testing::Test {
 protected:
  UpdateWindowTest() {
    overlays.set_snapshot_source([](const std::string&) -> std::optional<ui::Image> {
      // A 4 by 4 picture with four bytes per pixel takes 64 bytes; it stands in for the main
      // window's picture behind the overlay.
      return ui::Image{4, 4, std::vector<uint8_t>(64, 255)};
    });
    windows.get(std::string(ui::kMainWindow)).set_rect({100, 50, 1280, 728});
  }
  ui::WindowModel& win() { return windows.get(std::string(ui::kUpdateWindow)); }
  int width(const char* bar) { return win().control(bar)->rect.w; }
  std::string text(const char* c) { return win().control(c)->text; }
  bool overlay_up() { return overlays.overlay_of(std::string(ui::kMainWindow)).has_value(); }
  // Runs posted reports until the continuation has run (bounded).
  void run_until_closed() {
    // At most 500 rounds of a short wait, so a job that never ends fails the test instead of
    // hanging it.
    for (int i = 0; i < 500 && !closed; ++i) {
      dispatcher.wait_for_work(10);
      dispatcher.run_pending();
    }
    ASSERT_TRUE(closed);
  }

  ui::WindowSet windows;
  ui::Overlays overlays{windows};
  ManualDispatcher dispatcher;
  FakeClock clock;
  InstantClock worker_clock;
  SystemPlatform platform;   // the tasks here touch no file
  test::FakeUpdateRun host;  // used by the job on the window's worker only
  UpdateWindow window{windows, overlays, dispatcher, clock};
  std::optional<UpdateRunResult> closed;
};

TEST_F(UpdateWindowTest, ThreeTasksStepTheOverallBarThenTheWindowCloses) {
  std::vector<int> overall;
  // Records the bar only when its rectangle changes. Opening leaves an empty bar at 0, so no 0 is
  // expected at the head of the list.
  win().subscribe([&](const ui::WindowModel& w, const std::string& c, ui::Change what) {
    if (c == uc::kTotalBar && what == ui::Change::rect) overall.push_back(w.control(c)->rect.w);
  });
  // Keeps the job from reporting until the freshly opened state has been checked; without it those
  // checks would race with the worker.
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  // Kind 9 has no work behind it, so just the counter, the status and the bars move.
  UpdateTaskList tasks(3, UpdateTask{9, "", "x", "", ""});
  ASSERT_TRUE(window.open(
      [&](UpdateView& view, std::stop_token stop) {
        started.wait();
        return run_update_tasks(tasks, UpdateTarget{}, platform, worker_clock, view, host, stop);
      },
      [&](UpdateRunResult r) { closed = r; }));
  // Opened: visible over the overlay, both bars empty.
  EXPECT_TRUE(win().visible());
  EXPECT_TRUE(overlay_up());
  EXPECT_EQ(width(uc::kFileBar), 0);
  EXPECT_EQ(width(uc::kTotalBar), 0);
  EXPECT_EQ(text(uc::kFilePercent), "0%");
  // A second open is refused while the first job is still running, and must not disturb it.
  EXPECT_FALSE(window.open([](UpdateView&, std::stop_token) { return UpdateRunResult::done; }, {}));
  go.set_value();
  run_until_closed();
  EXPECT_EQ(*closed, UpdateRunResult::done);
  EXPECT_EQ(overall, (std::vector<int>{130, 261, 392}));
  // The controls keep their last values after the window has closed, which is why opening again
  // has to reset them.
  EXPECT_EQ(text(uc::kTotalCounter), "3/3");
  EXPECT_EQ(text(uc::kStatus), ui::text(ui::Text::update_status_task) + "x");
  EXPECT_FALSE(win().visible());
  EXPECT_FALSE(overlay_up());
}

TEST_F(UpdateWindowTest, SpeedAndRemainingTimeFollowTheClock) {
  std::promise<void> release;
  std::shared_future<void> done = release.get_future().share();
  // The job only waits. Reports and samples are handed to the window directly from the test
  // thread, so each figure depends on nothing but the clock moved by hand.
  window.open(
      [done](UpdateView&, std::stop_token) {
        done.wait();
        return UpdateRunResult::done;
      },
      [&](UpdateRunResult r) { closed = r; });
  UpdateProgress p;
  p.task = 1;
  p.of = 2;
  p.status = "s";
  // A percent is worth 4 pixels of the file bar, hence 40 for 10 %; the width is capped at 392.
  apply_file_progress(p, 10);
  p.files_written = 1;
  window.show(p);
  EXPECT_EQ(text(uc::kFilePercent), "10%");
  EXPECT_EQ(width(uc::kFileBar), 40);
  EXPECT_EQ(text(uc::kTotalCounter), "1/2");
  EXPECT_EQ(text(uc::kFileCount), ui::text(ui::Text::update_files_written) + "1");

  const int64_t total = 10 * 1024 * 1024;
  // The first sample only sets the starting point that later ones are measured from.
  window.transfer({0, total});
  clock.advance(500);
  window.transfer({512 * 1024, total});  // under a second: no figure yet
  EXPECT_EQ(text(uc::kSpeed), "");
  clock.advance(500);
  window.transfer({1024 * 1024, total});  // 1 MiB in 1 s, 9 MiB left
  EXPECT_EQ(text(uc::kSpeed), ui::text(ui::Text::update_speed) + "1.0 MB/s");
  EXPECT_EQ(text(uc::kRemaining), ui::text(ui::Text::update_remaining) + "00:09");
  clock.advance(2000);
  // 2048 bytes in the 2 s since the last figure make 1.0 KB/s. Measured from the start of the
  // transfer it would be about 342 KB/s, so this pins that the speed is taken from the latest
  // stretch.
  window.transfer({1024 * 1024 + 2048, 0});  // no length announced: time unknown
  EXPECT_EQ(text(uc::kSpeed), ui::text(ui::Text::update_speed) + "1.0 KB/s");
  EXPECT_EQ(text(uc::kRemaining), ui::text(ui::Text::update_remaining) + "--:--");
  p.task = 2;  // a new task clears both
  window.show(p);
  EXPECT_EQ(text(uc::kSpeed), "");
  // The run's bytes, from the transfer's sample and from the worker's report.
  EXPECT_EQ(text(uc::kRunBytes), "");
  // The last two values are the bytes of the whole run; the surplus 2048 bytes vanish in the
  // rounding to 3.0 MB.
  window.transfer({2048, 0, 3 * 1024 * 1024 + 2048, 10 * 1024 * 1024});
  EXPECT_EQ(text(uc::kRunBytes), ui::text(ui::Text::update_run_bytes) + "3.0 MB / 10.0 MB");
  p.run_done = p.run_total = 12 * 1024 * 1024;
  window.show(p);
  EXPECT_EQ(text(uc::kRunBytes), ui::text(ui::Text::update_run_bytes) + "12.0 MB / 12.0 MB");

  // The message window is up when the update window closes: the overlay stays.
  windows.get(std::string(ui::kMessageWindow)).set_visible(true);
  // The job has to be let go here, or the wait below would run out with the window still open.
  release.set_value();
  run_until_closed();
  EXPECT_TRUE(overlay_up());
}

TEST_F(UpdateWindowTest, AReopenedWindowShowsNoneOfTheLastRun) {
  UpdateTaskList tasks(2, UpdateTask{9, "", "x", "", ""});
  auto job = [&](UpdateView& view, std::stop_token stop) {
    return run_update_tasks(tasks, UpdateTarget{}, platform, worker_clock, view, host, stop);
  };
  ASSERT_TRUE(window.open(job, [&](UpdateRunResult r) { closed = r; }));
  run_until_closed();
  ASSERT_EQ(text(uc::kTotalCounter), "2/2");
  ASSERT_EQ(width(uc::kTotalBar), 392);

  // What the window holds at the moment it is shown again, before the new job reports.
  std::map<std::string, std::string> at_show;
  // -1 is no possible width, so a window that was never shown cannot pass for one with empty bars.
  int file_bar = -1, total_bar = -1;
  // Reads the controls from within the change to visible. Looking after open returns would miss a
  // reset that came too late, after the old values had already been on show.
  win().subscribe_visibility([&](bool shown) {
    if (!shown) return;
    for (const char* c : {uc::kTotalCounter, uc::kStatus, uc::kFilePercent, uc::kFileCount, uc::kSpeed})
      at_show[c] = text(c);
    file_bar = width(uc::kFileBar);
    total_bar = width(uc::kTotalBar);
  });
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  // The result of the first run is still stored; unless it is cleared, run_until_closed would
  // return at once without waiting for the second.
  closed.reset();
  ASSERT_TRUE(window.open(
      [&](UpdateView& view, std::stop_token stop) {
        started.wait();
        return job(view, stop);
      },
      [&](UpdateRunResult r) { closed = r; }));
  EXPECT_EQ(at_show[uc::kTotalCounter], "0/0");
  EXPECT_EQ(at_show[uc::kStatus], utf8_to_gbk("正在更新："));
  EXPECT_EQ(at_show[uc::kFilePercent], "0%");
  EXPECT_EQ(at_show[uc::kFileCount], "");
  EXPECT_EQ(at_show[uc::kSpeed], "");
  EXPECT_EQ(file_bar, 0);
  EXPECT_EQ(total_bar, 0);
  go.set_value();
  run_until_closed();
}

TEST_F(UpdateWindowTest, TheBuiltinPatchStatusShowsOnlyForAClientWithABlock) {
  // Gives the built client a block whose archive holds a single file, patch.txt, so that unpacking
  // leaves a trace on disk.
  ClientBuildInput with_block;
  with_block.fields = std::vector<std::string>(26, "f");
  with_block.bind_zip = test::make_zip({{"patch.txt", "p"}});
  const struct {
    const char* what;
    Bytes client;
    bool shown;
  } cases[] = {
      {"no block", Bytes(5000, 'c'), false},
      {"a block", build_client(Bytes(5000, 'c'), with_block).value(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    fs::create_directories(dir / "game");
    // The client is on disk already, with its trailer: read, not downloaded.
    ASSERT_TRUE(write_file_atomic(dir / "game" / "Client.exe", c.client + Bytes(kClientTrailer)));
    std::vector<std::string> statuses;
    // The subscription refers to this round's statuses, so it has to be removed before the round
    // ends.
    const int id = win().subscribe([&](const ui::WindowModel& w, const std::string& ctl, ui::Change what) {
      if (ctl == uc::kStatus && what == ui::Change::text) statuses.push_back(w.control(ctl)->text);
    });
    UpdateTarget target;
    target.launcher_dir = dir.path();
    target.game_folder = "game";
    target.mode = 0;
    BuiltinPatchState state;
    closed.reset();
    ASSERT_TRUE(window.open(
        [&](UpdateView& view, std::stop_token stop) {
          // The announced size is that of the client without its trailer. Mode 0 accepts a local
          // file that is longer by just the trailer, so nothing is downloaded. It is set inside
          // the job because host belongs to the worker thread during a run.
          host.sizes["u"] = static_cast<int64_t>(c.client.size());
          host.on_patches = [&](const Bytes& bytes, const UpdateHost::StatusSetter& set_status) {
            apply_builtin_patches(bytes, {dir / "game", {}, set_status}, state);
          };
          return run_update_tasks({UpdateTask{4, "", "", "", "u"}}, target, platform, worker_clock, view, host, stop);
        },
        [&](UpdateRunResult r) { closed = r; }));
    run_until_closed();
    win().unsubscribe(id);
    const std::string unpacking = ui::text(ui::Text::update_status_builtin_patch);
    // Asks only whether the status appeared at all, since the count of its changes is of no
    // interest.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), unpacking) > 0, c.shown);
    EXPECT_EQ(fs::exists(dir / "game" / "patch.txt"), c.shown);
    // It stays up to the end of the task, as every status line does.
    EXPECT_EQ(statuses.back(), c.shown ? unpacking : ui::text(ui::Text::update_status_client));
  }
}

// The cancel button stops the job where it waits; the window closes as after a
// run, the overlay goes and the opener learns the run was stopped.
TEST_F(UpdateWindowTest, CancelStopsTheJobAndClosesTheWindow) {
  bool job_saw_stop = false;
  ASSERT_TRUE(window.open(
      [&](UpdateView&, std::stop_token stop) {
        // Nobody signals this condition and its predicate stays false, so the stop token is the
        // one thing that can end the wait.
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // On a stop, wait returns the predicate's value, which is false here; the second half of
        // the expression is what records that the stop arrived.
        job_saw_stop = cv.wait(lock, stop, [] { return false; }) || stop.stop_requested();
        return stop.stop_requested() ? UpdateRunResult::stopped : UpdateRunResult::done;
      },
      [&](UpdateRunResult r) { closed = r; }));
  // Running the pending reports before the cancel shows that the window stays open by itself while
  // the job waits.
  dispatcher.run_pending();
  EXPECT_TRUE(win().visible());
  EXPECT_FALSE(closed);
  window.cancel();
  // cancel only asks for the stop. The window closes once the job has returned and the dispatcher
  // has run its end.
  run_until_closed();
  EXPECT_TRUE(job_saw_stop);
  EXPECT_EQ(*closed, UpdateRunResult::stopped);
  EXPECT_FALSE(win().visible());
  EXPECT_FALSE(overlay_up());
  window.cancel();  // closed: nothing to stop
  // The form has the control the click reaches.
  EXPECT_NE(win().control(uc::kCancel), nullptr);
}

// Units step by 1024, so 1536 gives 1.5, and 1023 bytes are still shown as plain bytes. The hours
// appear only when needed: 3725 s is 1 h, 2 min and 5 s. A negative time means unknown.
TEST(UpdateWindowFormat, SpeedsAndTimes) {
  EXPECT_EQ(format_speed(512), "512 B/s");
  EXPECT_EQ(format_speed(1536), "1.5 KB/s");
  EXPECT_EQ(format_remaining(59), "00:59");
  EXPECT_EQ(format_remaining(3725), "1:02:05");
  EXPECT_EQ(format_remaining(-1), "--:--");
  EXPECT_EQ(format_bytes(1023), "1023 B");
  EXPECT_EQ(format_bytes(1536), "1.5 KB");
  // The 64-bit operand is needed, as 5 shifted by 30 does not fit in a 32-bit int.
  EXPECT_EQ(format_bytes(int64_t{5} << 30), "5.0 GB");
}

}  // namespace
}  // namespace quorvix
