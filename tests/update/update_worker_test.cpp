#include "update/update_worker.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <functional>
#include <map>

#include "base/diag_log.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "platform/del_file.hpp"
#include "support/system_platform.hpp"
#include "support/test_support.hpp"
#include "ui/texts.hpp"
#include "update/update_paths.hpp"
#include "update_fakes.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

// The real platform with its scratch folders under `dir`.
SystemPlatformOptions scratch_options(const fs::path& dir, bool desktop) {
  SystemPlatformOptions o;
  o.temp_dir = dir / "tmp";
  // Without the flag the option keeps its default, so a test that touches shortcuts needs it set
  // to stay inside the scratch folder.
  if (desktop) o.desktop_dir = dir / "desktop";
  return o;
}

// Carries the exit code from exit_process up through the worker to the test.
struct ExitCalled {
  int code;
};

// Real files; process starts are recorded and the process end is an exception.
// A started program runs until `running` says otherwise (default: for ever);
// with `real_starts` programs are started for real.
class TestPlatform : public SystemPlatform {
 public:
  explicit TestPlatform(SystemPlatformOptions o) : SystemPlatform(std::move(o)) {}
  int start_process(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir) override {
    started.push_back(program);
    if (real_starts) return last_pid = SystemPlatform::start_process(program, args, dir);
    return start_works ? 4242 : 0;
  }
  bool process_running(int pid) override {
    return real_starts ? SystemPlatform::process_running(pid) : !running || running(pid);
  }
  [[noreturn]] void exit_process(int code) override { throw ExitCalled{code}; }
  std::vector<fs::path> started;
  bool start_works = true;
  bool real_starts = false;
  int last_pid = 0;
  std::function<bool(int pid)> running;
};

// Sleeps return at once and move time on.
class InstantClock final : public Clock {
 public:
  int64_t now_ms() const override { return now_; }
  bool sleep_for(int64_t ms, std::stop_token stop) override {
    // Time moves by the full pause even when a stop is requested; the result alone tells the two
    // apart.
    now_ += ms;
    return !stop.stop_requested();
  }
  int64_t wall_seconds() const override { return 1'700'000'000; }

 private:
  int64_t now_ = 0;
};

// The cast to unsigned char is needed because toupper is undefined for negative char values.
// Digests from md5_hex are lower case, and several rules below depend on the case of the
// manifest's digest.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class UpdateWorkerTest : public ::testing::Test, public test::FakeUpdateRun {
 protected:
  UpdateWorkerTest() : platform_(scratch_options(dir_.path(), true)) {
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "desktop");
    target_.launcher_dir = dir_ / "L";
    target_.game_folder = "G";
    target_.executable = dir_ / "L" / "quorvix.exe";
    target_.install_folder = "Quorvix";
    fs::create_directories(game());
  }

  fs::path game() const { return dir_ / "L" / "G"; }
  UpdateRunResult run(const UpdateTaskList& tasks) {
    return run_update_tasks(tasks, target_, platform_, clock_, *this, *this);
  }
  static UpdateTask task(UpdateKind kind, std::string subdir, std::string name, std::string md5, std::string url) {
    return UpdateTask{static_cast<int>(kind), std::move(subdir), std::move(name), std::move(md5), std::move(url)};
  }

  test::TempDir dir_;
  TestPlatform platform_;
  InstantClock clock_;
  UpdateTarget target_;
};

// A game file is left alone if its digest matches in either case. Otherwise its size is probed,
// and only more than 100 announced bytes lead to a download, which replaces the file only if its
// digest matches the task.
TEST_F(UpdateWorkerTest, GameFileFollowsDigestAndProbeRules) {
  const Bytes good(40000, 'g');
  const Bytes old = "old content";
  struct Case {
    const char* what;
    std::string md5;   // of the task
    int64_t probe;     // announced size
    Bytes served;      // downloaded bytes
    bool downloads;    // a download is expected
    Bytes file_after;  // content of the file afterwards
  } cases[] = {
      {"file already matches (upper-case digest)", upper(md5_hex(old)), 50000, good, false, old},
      {"exactly 100 bytes announced", md5_hex(good), 100, good, false, old},
      {"101 bytes announced, matching download", upper(md5_hex(good)), 101, good, true, good},
      {"download with another digest", md5_hex(good), 50000, Bytes(40000, 'x'), true, old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(game() / "data");
    // Each case starts from the old content again, so a replacement in one case cannot satisfy the
    // next.
    write_file_atomic(game() / "data" / "a.dat", old);
    // The announced size only has to pass the limit: the third case announces 101 bytes, serves
    // 40000 and is still installed.
    sizes["u"] = c.probe;
    bodies["u"] = c.served;
    downloads.clear();
    EXPECT_EQ(run({task(UpdateKind::game_file, "data", "a.dat", c.md5, "u")}), UpdateRunResult::done);
    EXPECT_EQ(downloads.size(), c.downloads ? 1u : 0u);
    EXPECT_EQ(read_file(game() / "data" / "a.dat").value_or(""), c.file_after);
    // The transfer file is moved into place or removed: it never stays behind.
    EXPECT_FALSE(fs::exists(game() / "data" / "temp.bak"));
  }
  // The folder of a game file is created; the download goes there.
  bodies["n"] = good;
  sizes["n"] = 40000;
  downloads.clear();
  run({task(UpdateKind::game_file, "new/sub", "b.dat", md5_hex(good), "n")});
  EXPECT_EQ(downloads, std::vector<std::string>{"n -> sub"});
  EXPECT_EQ(read_file(game() / "new" / "sub" / "b.dat").value_or(""), good);
}

TEST_F(UpdateWorkerTest, NamesLeadingOutOfTheGameFolderAreSkipped) {
  const Bytes good(40000, 'g');
  bodies["u"] = good;
  sizes["u"] = 40000;
  for (auto [subdir, name] : std::vector<std::pair<std::string, std::string>>{{"../x", "a.dat"},
                                                                              {"..\\..", "a.dat"},
                                                                              {"", "/etc/evil"},
                                                                              {"ok", "..\\evil"},
                                                                              {"C:\\w", "a"},
                                                                              {"\\abs", "a"},
                                                                              {"a/.. ", "b"},
                                                                              // Names Windows turns into another
                                                                              // file or a device.
                                                                              {"ok.", "a.dat"},
                                                                              {"ok", "a.dat "},
                                                                              {"nul", "a.dat"},
                                                                              {"ok", "con.txt"},
                                                                              {"ok", "a\x81"},
                                                                              {"ok", std::string("a\0b", 3)}}) {
    SCOPED_TRACE(subdir + " | " + name);
    EXPECT_EQ(run({task(UpdateKind::game_file, subdir, name, md5_hex(good), "u"),
                   task(UpdateKind::patch_archive, subdir, name, md5_hex(good), "u")}),
              UpdateRunResult::done);
  }
  EXPECT_TRUE(probes.empty());
  EXPECT_TRUE(downloads.empty());
  EXPECT_FALSE(fs::exists(dir_ / "L" / "x"));
  EXPECT_FALSE(fs::exists(dir_ / "L" / "evil"));
}

// A component's digest is compared in upper case as written, unlike a game file's. A lower-case
// one never matches, so the file is fetched and installed on both runs.
TEST_F(UpdateWorkerTest, ComponentWithLowerCaseManifestDigestIsFetchedEveryRun) {
  const Bytes dll(40000, 'd');
  bodies["c"] = dll;
  const UpdateTask lower_case = task(UpdateKind::component, "ignored", "Load.dll", md5_hex(dll), "c");
  run({lower_case});
  run({lower_case});
  EXPECT_EQ(downloads.size(), 2u);
  // Components are downloaded without asking for their size first.
  EXPECT_TRUE(probes.empty());
  // The task's subdir plays no part in the path: the file goes to Modules under the launcher
  // folder, which the fixture does not create.
  EXPECT_EQ(read_file(dir_ / "L" / "Modules" / "Load.dll").value_or(""), dll);
  // The upper-case digest of the same file matches: nothing more is fetched.
  run({task(UpdateKind::component, "", "Load.dll", upper(md5_hex(dll)), "c")});
  EXPECT_EQ(downloads.size(), 2u);
  // The status line names the component.
  EXPECT_EQ(shown.back().status, ui::text(ui::Text::update_status_component_prefix) + "Load.dll" +
                                     ui::text(ui::Text::update_status_component_suffix));
}

// A component download whose digest is not the manifest's never replaces the
// file there (and leaves no transfer file); the manifest's own bytes do.
TEST_F(UpdateWorkerTest, ComponentIsReplacedOnlyByBytesOfTheManifestsDigest) {
  const Bytes good(40000, 'g'), fresh(40000, 'f');
  const fs::path dll = dir_ / "L" / "Modules" / "Load.dll";
  fs::create_directories(dll.parent_path());
  write_file_atomic(dll, good);
  const UpdateTask t = task(UpdateKind::component, "", "Load.dll", upper(md5_hex(fresh)), "c");
  bodies["c"] = Bytes(40000, 'x');
  EXPECT_EQ(run({t}), UpdateRunResult::done);
  EXPECT_EQ(downloads.size(), 1u);
  EXPECT_EQ(read_file(dll).value_or(""), good);
  EXPECT_FALSE(fs::exists(dll.parent_path() / "temp.bak"));
  bodies["c"] = fresh;
  run({t});
  EXPECT_EQ(read_file(dll).value_or(""), fresh);
}

TEST_F(UpdateWorkerTest, ClientProgramModeZeroAcceptsTrailerAndFeedsThePatches) {
  const Bytes client(50000, 'c');
  const Bytes trailer(kClientTrailer);
  std::vector<Bytes> patched;
  on_patches = [&](const Bytes& b, const StatusSetter&) { patched.push_back(b); };
  sizes["x"] = static_cast<int64_t>(client.size());
  bodies["x"] = client;
  target_.mode = 0;

  run({task(UpdateKind::client_program, "", "", "", "x")});  // missing: downloaded
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_TRUE(read_file(game() / "Client.exe").value_or("") == client + trailer);
  run({task(UpdateKind::client_program, "", "", "", "x")});  // L + 12: accepted
  EXPECT_EQ(downloads.size(), 1u);
  EXPECT_TRUE(patched == (std::vector<Bytes>{client, client + trailer}));

  // Modes 1..3: an address that cannot be probed and a missing file compare equal.
  patched.clear();
  fs::remove(game() / "Client.exe");
  for (int mode : {1, 2, 3}) {
    target_.mode = mode;
    run({task(UpdateKind::client_program, "", "", "", "unprobed")});
  }
  EXPECT_EQ(downloads.size(), 1u);
  EXPECT_TRUE(patched.empty());
}

// Modes 1 to 3 replace the client (as downloaded, no trailer) when its size is
// not the announced one; above 3 the client is left alone.
TEST_F(UpdateWorkerTest, ClientProgramOfModesOneToThreeFollowsTheAnnouncedSize) {
  const Bytes served(50000, 'n');
  const Bytes old(50000, 'o');
  bodies["x"] = served;
  struct Case {
    int mode;
    std::optional<Bytes> local;  // nullopt: no Client.exe
    int64_t announced;
    bool downloads;
  } cases[] = {
      {1, std::nullopt, 50000, true}, {2, old, 50001, true},  {3, Bytes(49999, 'o'), 50000, true},
      {1, old, 50000, false},         {3, old, 50000, false}, {4, std::nullopt, 50000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", announced " + std::to_string(c.announced));
    fs::remove(game() / "Client.exe");
    if (c.local) write_file_atomic(game() / "Client.exe", *c.local);
    sizes["x"] = c.announced;
    downloads.clear();
    target_.mode = c.mode;
    EXPECT_EQ(run({task(UpdateKind::client_program, "", "", "", "x")}), UpdateRunResult::done);
    EXPECT_EQ(downloads, c.downloads ? std::vector<std::string>{"x -> G"} : std::vector<std::string>{});
    const std::optional<Bytes> after = read_file(game() / "Client.exe");
    EXPECT_TRUE(after == (c.downloads ? std::optional<Bytes>(served) : c.local));
  }
  // A failed probe compares as the size of a missing client, one that could not
  // be made at all as another size.
  sizes.erase("x");
  fs::remove(game() / "Client.exe");
  target_.mode = 1;
  for (const auto& [error, downloads_it] :
       {std::pair{HttpErrorKind::connect_failed, false}, std::pair{HttpErrorKind::local_failure, true}}) {
    SCOPED_TRACE(http_error_name(error));
    probe_error = error;
    downloads.clear();
    EXPECT_EQ(run({task(UpdateKind::client_program, "", "", "", "x")}), UpdateRunResult::done);
    EXPECT_EQ(downloads.size(), downloads_it ? 1u : 0u);
    fs::remove(game() / "Client.exe");
  }
}

// Even without tasks one final report is sent, with both bars full, so a listener still learns
// that the run is over.
TEST_F(UpdateWorkerTest, BarsStepThroughTheListAndAnEmptyListFinishesAtOnce) {
  EXPECT_EQ(run({}), UpdateRunResult::done);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].finished);
  EXPECT_EQ(shown[0].overall_px, 392);
  EXPECT_EQ(shown[0].file_px, 392);

  shown.clear();
  run({task(UpdateKind(9), "", "one", "", ""), task(UpdateKind(9), "", "two", "", ""),
       task(UpdateKind(9), "", "three", "", "")});
  std::vector<int> widths;
  // A full file bar marks the end of a task. The closing report is full as well and must be left
  // out, or the last width would appear twice.
  for (const UpdateProgress& p : shown)
    if (p.file_px == 392 && !p.finished) widths.push_back(p.overall_px);
  EXPECT_EQ(widths, (std::vector<int>{130, 261, 392}));
  EXPECT_EQ(shown[0].status, ui::text(ui::Text::update_status_task) + "one");
  EXPECT_EQ(shown[0].task, 1);
  EXPECT_EQ(shown[0].of, 3);

  UpdateProgress p;
  // One object goes through all steps, so each result builds on the one before. A percent from 1
  // to 100 is taken at four pixels each, capped at 392: 99 would be 396. 0 and 101 are rejected
  // and leave the width as it was. The bar may also shrink, as from 100 to 50.
  for (auto [percent, changed, px] : std::vector<std::tuple<int, bool, int>>{
           {99, true, 392}, {100, true, 392}, {0, false, 392}, {101, false, 392}, {50, true, 200}}) {
    EXPECT_EQ(apply_file_progress(p, percent), changed) << percent;
    EXPECT_EQ(p.file_px, px) << percent;
  }
}

TEST_F(UpdateWorkerTest, DownloadErrorStopsTheRun) {
  sizes["bad"] = 50000;  // announced, but the download gives nothing usable
  UpdateTaskList tasks = {task(UpdateKind::game_file, "", "a.dat", md5_hex("x"), "bad"),
                          task(UpdateKind::component, "", "Load.dll", "X", "never")};
  std::error_code ec;
  ASSERT_TRUE(open_diag_log(dir_ / "quorvix.log", ec)) << ec.message();
  EXPECT_EQ(run(tasks), UpdateRunResult::download_failed);
  close_diag_log();
  EXPECT_EQ(failures, std::vector<DownloadError>{DownloadError::after_engine});
  EXPECT_EQ(downloads.size(), 1u);
  EXPECT_FALSE(shown.back().finished);
  // Under the numbered text: the task's file and why it failed.
  using ui::Text;
  auto t = [](Text id) { return ui::text(id); };
  auto in_brackets = [](const std::string& s) { return utf8_to_gbk("（") + s + utf8_to_gbk("）"); };
  EXPECT_EQ(failure_lines, std::vector<std::string>{t(Text::download_failed_prefix) + "a.dat" +
                                                    in_brackets(t(Text::download_why_not_found))});
  EXPECT_NE(read_file(dir_ / "quorvix.log").value_or("").find(failure_lines[0]), std::string::npos);  // the same line
  const struct {
    DownloadFailure why;
    std::string reason;
  } lines[] = {
      {{DownloadReason::too_small, 0, 20000, false},
       t(Text::download_why_too_small) + "20000" + t(Text::download_why_bytes)},
      {{DownloadReason::http_status, 503, 0, true},
       t(Text::download_why_engine_refused) + utf8_to_gbk("：") + t(Text::download_why_status) + "503"},
      {{DownloadReason::no_space, 0, 0, false}, t(Text::download_why_no_space)},
      {{DownloadReason::no_connection, 0, 0, false}, t(Text::download_why_no_connection)},
  };
  for (const auto& l : lines)
    EXPECT_EQ(download_failure_line("x.dll", l.why), t(Text::download_failed_prefix) + "x.dll" + in_brackets(l.reason));
}

// The run's bytes: a task's probe is what the run expects until its transfer
// announces a length, and a finished download counts at its real size. The
// overall bar moves within the share of the task the counter names.
TEST_F(UpdateWorkerTest, TheRunCountsItsBytesAndTheOverallBarMovesWithTheCounter) {
  const Bytes a(40000, 'a'), b(60000, 'b');
  sizes["a"] = 50000;  // probed; the body turns out smaller
  bodies["a"] = a;
  bodies["b"] = b;
  std::map<std::string, int64_t> announces = {{"a", 0}, {"b", 60000}};
  on_download = [&](const std::string& url, const fs::path& folder, const DownloadObserver& o) {
    const Bytes& body = bodies[url];
    o.transfer(static_cast<int64_t>(body.size() / 2), announces[url]);
    o.file_percent(50);
    write_file_atomic(folder / "temp.bak", body);
    o.transfer(static_cast<int64_t>(body.size()), announces[url]);
    return DownloadOutcome{DownloadedFile(folder / "temp.bak"), DownloadError::none, {}};
  };
  ASSERT_EQ(
      run({task(UpdateKind::game_file, "", "a.dat", md5_hex(a), "a"),
           task(UpdateKind::component, "", "b.dll", upper(md5_hex(b)), "b"), task(UpdateKind(9), "", "c", "", "")}),
      UpdateRunResult::done);
  ASSERT_EQ(samples.size(), 4u);
  using Bytes2 = std::vector<int64_t>;
  Bytes2 run_bytes;  // done, total of each sample
  for (const TransferSample& t : samples) run_bytes.insert(run_bytes.end(), {t.run_done, t.run_total});
  // The first against the probe; the third is task 1's real size plus task 2's announced length.
  EXPECT_EQ(run_bytes, (Bytes2{20000, 50000, 40000, 50000, 70000, 100000, 100000, 100000}));
  EXPECT_EQ(shown.back().run_done, 100000);
  EXPECT_EQ(shown.back().run_total, 100000);

  std::map<int, int> at_half;  // task -> overall bar at 50 % of its file
  for (const UpdateProgress& p : shown)
    if (p.percent == 50 && p.file_px == 200) at_half[p.task] = p.overall_px;
  EXPECT_EQ(at_half, (std::map<int, int>{{1, 65}, {2, 195}}));
}

// A cancel while a file arrives: whatever the transfer left (a stopped route
// hands back an empty or partial file without an error) is discarded, the file
// in place stays as it was and the run ends as stopped.
TEST_F(UpdateWorkerTest, AStopDuringADownloadWritesNothing) {
  target_.mode = 1;
  write_file_atomic(game() / "Client.exe", "old client");
  sizes["c"] = 50000;
  std::stop_source cancel;
  on_download = [&](const std::string&, const fs::path& folder, const DownloadObserver&) {
    write_file_atomic(folder / "temp.bak", "part");
    cancel.request_stop();
    return DownloadOutcome{DownloadedFile(folder / "temp.bak"), DownloadError::none, {}};
  };
  EXPECT_EQ(run_update_tasks(
                {task(UpdateKind::client_program, "", "", "", "c"), task(UpdateKind::component, "", "x.dll", "X", "x")},
                target_, platform_, clock_, *this, *this, cancel.get_token()),
            UpdateRunResult::stopped);
  EXPECT_EQ(read_file(game() / "Client.exe").value_or(""), "old client");
  EXPECT_FALSE(fs::exists(game() / "temp.bak"));
  EXPECT_FALSE(shown.back().finished);
  EXPECT_EQ(shown.back().files_written, 0);
  EXPECT_TRUE(failures.empty());
}

TEST_F(UpdateWorkerTest, LauncherCopyIsInstalledAndStartedThenTheProcessEnds) {
  const Bytes self(40000, 's');
  write_file_atomic(target_.executable, self);
  // The shortcut the launcher made on the desktop: a shell link on Windows, a
  // desktop entry on Linux.
#ifdef _WIN32
  const fs::path shortcut = dir_ / "desktop" / "Quorvix.lnk";
#else
  const fs::path shortcut = dir_ / "desktop" / "Quorvix.desktop";
#endif
  write_file_atomic(shortcut, "[Desktop Entry]\n");
  bodies["l"] = self;  // identical: "111" installs it anyway
  try {
    run({task(UpdateKind::launcher, "", "launcher", "111", "l")});
    FAIL() << "the process did not end";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 0);
  }
  ASSERT_EQ(platform_.started.size(), 1u);
  const fs::path copy = platform_.started[0];
  EXPECT_EQ(copy.parent_path(), dir_ / "L");
  EXPECT_TRUE(copy.filename().string().starts_with("quorvix"));
  EXPECT_EQ(copy.extension(), ".exe");
  EXPECT_EQ(read_file(copy).value_or(""), self);
  EXPECT_EQ(read_file(dir_ / "tmp" / "del.dat").value_or(""), format_del_file(target_.executable, copy));
  EXPECT_FALSE(fs::exists(shortcut));
}

// The running launcher ends only once the copy has taken over; a copy that does
// not start, or is gone at the check, is removed and everything is put back.
TEST_F(UpdateWorkerTest, LauncherCopyThatDoesNotTakeOverLeavesTheLastGoodLauncher) {
  const Bytes self(40000, 's'), fresh(40000, 'n');
  const fs::path shortcut = platform_.desktop_shortcut_path("Quorvix");
  target_.launcher_start_check_ms = 5000;
  struct Case {
    const char* what;
    bool starts;
    bool alive_at_check;
    bool copy_removed_the_old_file;  // its start-up ran to the end within the check
    bool hands_over;
  } cases[] = {
      {"the copy does not start", false, false, false, false},
      {"the copy is gone at the check", true, false, false, false},
      {"the copy still runs at the check", true, true, false, true},
      {"the copy is gone, but it already took over", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_atomic(target_.executable, self);
    ASSERT_TRUE(platform_.write_shortcut(shortcut, target_.executable, "Quorvix"));
    bodies["l"] = fresh;
    platform_.started.clear();
    platform_.start_works = c.starts;
    int64_t checked_at = -1;
    platform_.running = [&](int) {
      checked_at = clock_.now_ms();
      if (c.copy_removed_the_old_file) fs::remove(target_.executable);
      return c.alive_at_check;
    };
    reasons.clear();
    const int64_t began = clock_.now_ms();
    bool ended = false;
    try {
      EXPECT_EQ(run({task(UpdateKind::launcher, "", "", "111", "l")}), UpdateRunResult::launcher_kept);
    } catch (const ExitCalled& e) {
      ended = true;
      EXPECT_EQ(e.code, 0);
    }
    ASSERT_EQ(platform_.started.size(), 1u);
    const fs::path copy = platform_.started[0];
    EXPECT_EQ(ended, c.hands_over);
    if (c.starts) {
      EXPECT_EQ(checked_at, began + 5000);  // asked only after the whole wait
    }
    if (c.hands_over) {
      EXPECT_TRUE(fs::exists(copy));
      EXPECT_TRUE(fs::exists(dir_ / "tmp" / "del.dat"));
      EXPECT_FALSE(fs::exists(shortcut));
      EXPECT_TRUE(reasons.empty());
    } else {
      EXPECT_FALSE(fs::exists(copy));
      EXPECT_FALSE(fs::exists(dir_ / "tmp" / "del.dat"));
      EXPECT_EQ(platform_.read_shortcut_target(shortcut), std::optional<fs::path>(target_.executable));
      EXPECT_EQ(reasons, std::vector<std::string>{ui::text(ui::Text::update_launcher_start_failed)});
      EXPECT_EQ(read_file(target_.executable).value_or(""), self);
    }
    fs::remove(copy);
    fs::remove(dir_ / "tmp" / "del.dat");
  }
}

#ifndef _WIN32
// The same with real processes: a copy the system cannot run, and one that runs.
TEST_F(UpdateWorkerTest, RealLauncherCopiesThatFailOrRun) {
  write_file_atomic(target_.executable, "#!/bin/sh\n");
  platform_.real_starts = true;
  bodies["broken"] = Bytes(40000, '\x01');  // no program format at all
  EXPECT_EQ(run({task(UpdateKind::launcher, "", "", "111", "broken")}), UpdateRunResult::launcher_kept);
  EXPECT_EQ(platform_.last_pid, 0);
  EXPECT_FALSE(fs::exists(platform_.started.at(0)));
  EXPECT_EQ(reasons.size(), 1u);

  bodies["runs"] = "#!/bin/sh\nexec sleep 30\n";
  EXPECT_THROW(run({task(UpdateKind::launcher, "", "", "111", "runs")}), ExitCalled);
  ASSERT_GT(platform_.last_pid, 0);
  EXPECT_TRUE(fs::exists(platform_.started.at(1)));
  EXPECT_TRUE(platform_.terminate_process(platform_.last_pid));
}
#endif

TEST_F(UpdateWorkerTest, LauncherCopyRefusedByTheCheckOrItsDigestLeavesTheLauncher) {
  const Bytes self(40000, 's'), fresh(40000, 'n');
  write_file_atomic(target_.executable, self);
  bodies["l"] = fresh;
  sizes["l"] = 40000;
  on_check = [](const Bytes&, const UpdateTask&) { return LauncherCheck{false, "unsigned"}; };
  EXPECT_EQ(run({task(UpdateKind::launcher, "", "", "111", "l")}), UpdateRunResult::launcher_kept);
  EXPECT_EQ(reasons, std::vector<std::string>{"unsigned"});

  on_check = nullptr;
  EXPECT_EQ(run({task(UpdateKind::launcher, "", "", md5_hex("other"), "l")}), UpdateRunResult::done);  // digest differs
  sizes["l"] = 5000;
  EXPECT_EQ(run({task(UpdateKind::launcher, "", "", md5_hex(fresh), "l")}), UpdateRunResult::done);  // too small
  EXPECT_EQ(downloads.size(), 2u);
  // A launcher already up to date (its digest in either case) asks for nothing,
  // even when the server offers a copy of itself.
  sizes["l"] = 40000;
  bodies["l"] = self;
  probes.clear();
  EXPECT_EQ(run({task(UpdateKind::launcher, "", "", upper(md5_hex(self)), "l")}), UpdateRunResult::done);
  EXPECT_TRUE(probes.empty());
  EXPECT_EQ(downloads.size(), 2u);
  EXPECT_TRUE(platform_.started.empty());
  EXPECT_EQ(read_file(target_.executable).value_or(""), self);
}

Bytes make_zip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Mode 0 creates a new archive. minizip stores the names as given, so entries that point outside
  // the folder can be made.
  zipFile z = zipOpen64(file.string().c_str(), 0);
  for (const auto& [name, data] : entries) {
    zipOpenNewFileInZip64(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
    zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(z);
  }
  // Closing writes the central directory, so the file is a readable archive only after this.
  zipClose(z, nullptr);
  return read_file(file).value_or("");
}

// An archive whose digest already matches is not downloaded, yet it is unpacked on every run.
// Entries go into the archive's own folder, here G/p, so ../escape.txt would have landed in G.
TEST_F(UpdateWorkerTest, PatchArchiveIsUnpackedAgainAndItsEntriesStayInside) {
  fs::create_directories(game() / "p");
  const Bytes zip = make_zip(dir_ / "made.zip", {{"map/a.map", "A"}, {"../escape.txt", "E"}, {"/abs.txt", "B"}});
  write_file_atomic(game() / "p" / "patch.zip", zip);
  run({task(UpdateKind::patch_archive, "p", "patch.zip", upper(md5_hex(zip)), "z")});
  EXPECT_TRUE(downloads.empty());
  EXPECT_EQ(read_file(game() / "p" / "map" / "a.map").value_or(""), "A");
  EXPECT_FALSE(fs::exists(game() / "escape.txt"));
  EXPECT_FALSE(fs::exists(fs::path("/abs.txt")));
  // The unpacking status may be replaced by later reports, so all of them are searched. It names
  // the game folder and the file, without the subdir.
  bool saw_status = false;
  for (const UpdateProgress& p : shown)
    saw_status |= p.status == ui::text(ui::Text::update_status_unpacking) + "G\\patch.zip";
  EXPECT_TRUE(saw_status);
}

// An archive that is not there yet is fetched into the game folder when the
// server announces more than 100 bytes, kept only with the task's digest, and
// then unpacked into its subfolder, the status naming it without the game folder.
TEST_F(UpdateWorkerTest, PatchArchiveIsDownloadedKeptByItsDigestAndUnpacked) {
  const Bytes zip = make_zip(dir_ / "made.zip", {{"map/a.map", "A"}});
  const Bytes other = make_zip(dir_ / "other.zip", {{"map/b.map", "B"}});
  const std::string patch_status = ui::text(ui::Text::update_status_patch);
  const std::string unpacking = ui::text(ui::Text::update_status_unpacking) + "patch.zip";
  struct Case {
    const char* what;
    int64_t announced;
    Bytes served;
    bool downloads, unpacks;
  } cases[] = {
      {"100 bytes announced", 100, zip, false, false},
      {"101 bytes announced", 101, zip, true, true},
      {"a download with another digest", 50000, other, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(game() / "p");
    sizes["z"] = c.announced;
    bodies["z"] = c.served;
    downloads.clear();
    shown.clear();
    EXPECT_EQ(run({task(UpdateKind::patch_archive, "p", "patch.zip", upper(md5_hex(zip)), "z")}),
              UpdateRunResult::done);
    EXPECT_EQ(downloads, c.downloads ? std::vector<std::string>{"z -> G"} : std::vector<std::string>{});
    EXPECT_EQ(read_file(game() / "p" / "patch.zip").has_value(), c.unpacks);
    EXPECT_EQ(read_file(game() / "p" / "map" / "a.map"), c.unpacks ? std::optional<Bytes>("A") : std::nullopt);
    EXPECT_FALSE(fs::exists(game() / "p" / "map" / "b.map"));
    EXPECT_FALSE(fs::exists(game() / "temp.bak"));
    std::vector<std::string> statuses;
    for (const UpdateProgress& p : shown)
      if (p.status == patch_status || p.status == unpacking) statuses.push_back(p.status);
    std::vector<std::string> expected;
    if (c.downloads) expected.push_back(patch_status);
    if (c.unpacks) expected.push_back(unpacking);
    statuses.erase(std::unique(statuses.begin(), statuses.end()), statuses.end());
    EXPECT_EQ(statuses, expected);
  }
}

TEST_F(UpdateWorkerTest, APatchArchiveOverTheTargetsLimitsIsNotUnpackedAndTheRunGoesOn) {
  fs::create_directories(game() / "p");
  const Bytes zip = make_zip(dir_ / "made.zip", {{"a.txt", "A"}, {"b.txt", "B"}});
  write_file_atomic(game() / "p" / "patch.zip", zip);
  target_.archive_limits.max_entries = 1;
  const UpdateTask t = task(UpdateKind::patch_archive, "p", "patch.zip", md5_hex(zip), "z");
  run({t, t});
  EXPECT_EQ(shown.back().task, 2);
  EXPECT_TRUE(shown.back().finished);
  EXPECT_EQ(std::distance(fs::directory_iterator(game() / "p"), fs::directory_iterator()), 1);  // patch.zip alone
  target_.archive_limits.max_entries = 2;
  run({t});
  EXPECT_EQ(read_file(game() / "p" / "b.txt").value_or(""), "B");
}

}  // namespace
}  // namespace quorvix
