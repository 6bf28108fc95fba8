#pragma once
// The update worker: works through a task list from first to last, the same code
// for the update window and the headless tool. It reports what the window shows
// (UpdateProgress) after every change; the window hands that to the UI thread.
//
// Rules of the kinds (digests are hex MD5; a missing file has the digest of empty
// data):
//  - game_file: file = G/subdir/name; its lower-case digest against the task's
//    lower-cased; when they differ and the probe announces more than 100 bytes,
//    download and write when the downloaded digest matches;
//  - launcher: "111" installs the downloaded copy unconditionally; otherwise the
//    running launcher's digest is compared, and on a difference a copy announced
//    above 5000 bytes whose digest matches is installed;
//  - patch_archive: a matching archive is unpacked again; otherwise (probe above
//    100 bytes) downloaded, written when its digest matches, and unpacked; an
//    archive over its limits is refused whole (nothing of it written, the run
//    goes on);
//  - component: launcher_dir/Modules/name; upper-case digest against the task's
//    as written (a lower-case manifest digest never matches), written when the
//    downloaded digest matches ignoring case; no probe;
//  - client_program: G/Client.exe; mode 0 accepts the file at probe + 12 bytes
//    (the trailer), otherwise downloads and writes bytes + trailer, then hands the
//    client bytes (as read, or as downloaded) to the built-in patches; modes 1..3 download when the size
//    differs from the probe (sizes as 32-bit values, a missing file is -1);
//    above 3 nothing.
// A subdir or name that would lead out of the game folder skips the task, and a
// component's file is always inside launcher_dir/Modules (its subdir from a list
// is not followed). Every file reaches its place by a rename over the old one
// after it is flushed: a downloaded file from its transfer name (its digest read
// from disk, never from a copy in memory), anything else from a temporary sibling.
//
// Installing a launcher copy: the host's check sees the bytes first; a refused copy leaves the running launcher in
// place and its reason is reported. An accepted copy is written as launcher_dir/<name><1..999>[.exe], the desktop
// shortcut named after the install folder is removed, "del.dat" in the user's temporary folder names the running
// executable and the copy, and the copy is started. The process ends with exit code 0 (Platform::exit_process) once the
// copy has taken over: it still runs after the start check, or it has already removed the running executable. A copy
// that does not start, or ends before that, is removed, del.dat is taken back, the shortcut is made again and the
// running launcher stays (reported like a refusal).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "base/bytes.hpp"
#include "base/clock.hpp"
#include "net/http.hpp"
#include "update/builtin_patches.hpp"  // kClientTrailer, appended to a mode-0 client
#include "update/download_engine.hpp"
#include "update/update_task.hpp"
#include "update/zip_extract.hpp"

namespace quorvix {

class Platform;

inline constexpr int kBarWidth = 392;
inline constexpr int64_t kTaskPauseMs = 100;
inline constexpr int64_t kGameFileMinProbe = 100;
inline constexpr int64_t kLauncherMinProbe = 5000;

// What the update window shows.
struct UpdateProgress {
  int task = 0;           // i of "_整体进度" i/N
  int of = 0;             // N
  std::string status;     // "_更新文本", GBK
  int percent = 0;        // "_进度文本" without "%"
  int file_px = 0;        // width of "进度图片"
  int overall_px = 0;     // width of "进度图片1"
  int files_written = 0;  // files the run has written so far
  // Bytes of the run's downloads: arrived so far, and expected (what the tasks
  // probed or the transfers announced, counted once a download begins).
  int64_t run_done = 0;
  int64_t run_total = 0;
  bool finished = false;  // the list is done; the window closes
  bool operator==(const UpdateProgress&) const = default;
};

// Whose files the run updates.
struct UpdateTarget {
  std::filesystem::path launcher_dir;
  std::string game_folder;           // GBK, one plain folder name
  int mode = 0;                      // game_m2 of the current game
  std::filesystem::path executable;  // the running launcher
  std::string install_folder;        // GBK; names the desktop shortcut
  // How long a started launcher copy must stay up before this one ends.
  int64_t launcher_start_check_ms = 5000;
  ZipLimits archive_limits{};  // what a patch archive may unpack to
};

// One measurement of a transfer with the run's bytes at that moment.
struct TransferSample {
  int64_t done = 0;   // bytes of this transfer so far
  int64_t total = 0;  // its announced length, or 0
  int64_t run_done = 0;
  int64_t run_total = 0;
};

struct LauncherCheck {
  bool ok = true;
  std::string reason;
};

// What a run shows: the update window (through the UI thread), or the tool's
// report. Worker thread.
class UpdateView {
 public:
  virtual ~UpdateView() = default;
  // Every change of what the window shows.
  virtual void show(const UpdateProgress& progress) = 0;
  // Every measurement of a transfer: speed, time left and the run's bytes.
  virtual void transfer(const TransferSample& sample) = 0;
};

// What a run asks of the program it works for (the launcher, or the tool): its
// transfers, the decisions on what they brought, and where a failure goes.
// Worker thread.
class UpdateHost {
 public:
  // Sets the update window's status line (GBK); called only during the call it
  // is handed to.
  using StatusSetter = std::function<void(const std::string&)>;

  virtual ~UpdateHost() = default;
  // probe_content_length: the announced length, or why there is none.
  virtual HttpResult<int64_t> probe(const std::string& url) = 0;
  // download_file; the observer carries the transfer's progress back to the run.
  virtual DownloadOutcome download(const std::string& url, const std::filesystem::path& folder,
                                   const DownloadObserver& observer) = 0;
  // A download ended in `error`; `why` says what the last
  // transfer gave and `what` names the file (GBK). The launcher shows the
  // message, opens the support page and ends; when this returns, the run stops.
  virtual void download_failed(DownloadError error, const DownloadFailure& why, const std::string& what) = 0;
  // The built-in patches of a mode-0 client: the file as read (with its
  // trailer), or the downloaded bytes (without it); may be empty.
  // `set_status` shows that a block is being unpacked.
  virtual void apply_builtin_patches(const Bytes& client, const StatusSetter& set_status) = 0;
  // Whether a downloaded launcher copy may be installed.
  virtual LauncherCheck check_launcher_copy(const Bytes& copy, const UpdateTask& task) = 0;
  // A launcher copy was refused or did not take over; the running launcher
  // stays. `reason` is the catalogue text to show (GBK).
  virtual void launcher_refused(const std::string& reason) = 0;
};

enum class UpdateRunResult {
  done,
  launcher_kept,  // done, but a launcher copy was not installed: the running launcher goes on
  download_failed,
  stopped,
};

// show_file_progress: 1..100 sets the percentage and a bar of min(p x 4, 392);
// other values change nothing. False when ignored.
bool apply_file_progress(UpdateProgress& state, int percent);

// Overall bar width after task i of n: 392 / n x i, cut to a whole number.
int overall_width(int i, int n);
// While task i of n is at `percent` (0..100) of its file: the bar from the width
// after task i - 1 towards the width after task i, so it moves in step with
// the "i/N" counter and reaches overall_width(i, n) as the task ends.
int overall_width_during(int i, int n, int percent);

// The one line under a download error (GBK): what failed and why.
std::string download_failure_line(const std::string& what, const DownloadFailure& why);
// The numbered text shown for a download error (GBK; "" for none).
std::string download_error_text(DownloadError error);

// Works through `tasks`, reporting to `view` and asking `host`. Waits
// kTaskPauseMs on `clock` after each task. A launcher copy that is installed
// ends the process inside the call.
UpdateRunResult run_update_tasks(const UpdateTaskList& tasks, const UpdateTarget& target, Platform& platform,
                                 Clock& clock, UpdateView& view, UpdateHost& host, std::stop_token stop = {});

}  // namespace quorvix
