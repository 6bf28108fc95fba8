#include "update/update_worker.hpp"

#include <algorithm>
#include <random>
#include <system_error>

#include "base/diag_log.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "platform/del_file.hpp"
#include "platform/platform.hpp"
#include "ui/texts.hpp"
#include "update/manifest.hpp"
#include "update/update_paths.hpp"
#include "update/zip_extract.hpp"

namespace quorvix {

namespace fs = std::filesystem;
using ui::Text;

namespace {

// Changes the ASCII letters A to Z and nothing else, whatever the locale. Meant for hex digests:
// in GBK text the second byte of a character may fall in the same range and would be altered.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A file that cannot be hashed gets the digest of empty data, so callers can compare without a
// separate test for a missing file.
std::string file_md5_lower(const fs::path& file) {
  std::optional<std::string> hex = md5_file_hex(file);
  return hex ? *hex : md5_hex("");
}

// Size as the launcher compares it: a 32-bit value, -1 for a missing file.
int32_t file_size32(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return -1;
  // The narrowing matches the one applied to the probed size, so large files still compare equal:
  // 3,000,000,000 bytes becomes -1,294,967,296 on both sides.
  const auto size = fs::file_size(file, ec);
  return ec ? -1 : static_cast<int32_t>(static_cast<uint32_t>(size));
}

class Run {
 public:
  Run(const UpdateTarget& target, Platform& platform, Clock& clock, UpdateView& view, UpdateHost& host,
      std::stop_token stop)
      : target_(target), platform_(platform), clock_(clock), view_(view), host_(host), stop_(std::move(stop)) {
    game_dir_ = target.launcher_dir / gbk_path(target.game_folder);
  }

  UpdateRunResult all(const UpdateTaskList& tasks) {
    const int n = static_cast<int>(tasks.size());
    for (int i = 1; i <= n; ++i) {
      if (stop_.stop_requested()) return UpdateRunResult::stopped;
      const UpdateTask& t = tasks[static_cast<size_t>(i - 1)];
      state_.task = i;
      state_.of = n;
      state_.file_px = 0;
      state_.status = ui::text(Text::update_status_task) + t.name;
      probed_ = 0;
      show();
      log_task(i, n, t, "started");
      if (!one(t)) {
        log_task(i, n, t, failed_ ? "download failed" : "stopped");
        return failed_ ? UpdateRunResult::download_failed : UpdateRunResult::stopped;
      }
      log_task(i, n, t, "done");
      state_.overall_px = overall_width(i, n);
      state_.file_px = kBarWidth;
      show();
      if (!clock_.sleep_for(kTaskPauseMs, stop_)) return UpdateRunResult::stopped;
    }
    state_.overall_px = kBarWidth;
    state_.file_px = kBarWidth;
    state_.finished = true;
    show();
    if (diag_log_enabled()) diag_log("update", "all tasks done, files written " + std::to_string(state_.files_written));
    return kept_launcher_ ? UpdateRunResult::launcher_kept : UpdateRunResult::done;
  }

  // Called by the download engine's observer.
  void file_percent(int percent) {
    if (!apply_file_progress(state_, percent)) return;
    state_.overall_px = overall_width_during(state_.task, state_.of, percent);
    show();
  }

  void transfer(int64_t done, int64_t total) {
    if (total > 0) transfer_total_ = total;
    state_.run_done = run_done_ + done;  // a fallback transfer starts again from 0
    state_.run_total = run_total_ + std::max(transfer_total_, done);
    view_.transfer(TransferSample{done, total, state_.run_done, state_.run_total});
  }

 private:
  // Task addresses come from the operator's public server list.
  static void log_task(int i, int n, const UpdateTask& t, const char* what) {
    if (!diag_log_enabled()) return;
    diag_log("update", "task " + std::to_string(i) + "/" + std::to_string(n) + " kind " + std::to_string(t.kind) + " " +
                           t.name + " " + t.url + ": " + what);
  }
  void show() { view_.show(state_); }
  void status(std::string s) {
    state_.status = std::move(s);
    show();
  }
  // The size the task rules compare: the announced length, -1 when the probe
  // failed (as a missing file's size) and -2 when it could not be made at all.
  int64_t probe(const std::string& url) {
    int64_t announced = -1;
    const HttpResult<int64_t> got = host_.probe(url);
    if (got)
      announced = *got;
    else if (got.error().kind == HttpErrorKind::local_failure)
      announced = -2;
    probed_ = std::max<int64_t>(announced, 0);
    return announced;
  }

  // The downloaded file, or nullopt when the download ended in an error (the
  // host has been told; the run stops).
  // A stopped download gives nothing either (what it left is discarded): the
  // run ends without writing.
  std::optional<DownloadedFile> download(const std::string& url, const fs::path& folder, const std::string& what) {
    DownloadObserver observer;
    observer.file_percent = [this](int percent) { file_percent(percent); };
    observer.transfer = [this](int64_t done, int64_t total) { transfer(done, total); };
    // The probe of this task, if it made one, is what the run expects until the
    // transfer announces its length.
    transfer_total_ = std::exchange(probed_, 0);
    state_.run_total = run_total_ + transfer_total_;
    DownloadOutcome out = host_.download(url, folder, observer);
    if (stop_.stop_requested()) return std::nullopt;
    if (out.error != DownloadError::none) {
      failed_ = true;
      const std::string name = what.empty() ? url : what;
      if (diag_log_enabled()) {
        diag_log("update",
                 "download of " + url + " ended with error " + std::to_string(download_error_code(out.error)));
        diag_log("update", download_failure_line(name, out.failure));
      }
      host_.download_failed(out.error, out.failure, name);
      return std::nullopt;
    }
    const int64_t size = out.file.size();
    run_done_ += size;
    run_total_ += size;
    state_.run_done = run_done_;
    state_.run_total = run_total_;
    return std::move(out.file);
  }

  // Moves a downloaded file into place (flushed, renamed over the old one).
  bool install(DownloadedFile& got, const fs::path& file, std::string_view tail = {}) {
    if (!got.install(file, tail)) return false;
    // Counts only files that reached their place. The new number goes out with the next show().
    ++state_.files_written;
    return true;
  }

  // False stops the run.
  bool one(const UpdateTask& t) {
    switch (static_cast<UpdateKind>(t.kind)) {
      case UpdateKind::game_file:
        return game_file(t);
      case UpdateKind::launcher:
        return launcher(t);
      case UpdateKind::patch_archive:
        return patch_archive(t);
      case UpdateKind::component:
        return component(t);
      case UpdateKind::client_program:
        return client_program(t);
    }
    return true;  // a kind not listed does nothing
  }

  bool game_file(const UpdateTask& t) {
    std::optional<fs::path> dir = join_inside(game_dir_, t.subdir);
    if (!dir || t.name.empty() || !relative_path_is_safe(t.name)) return true;
    std::optional<fs::path> file = join_inside(*dir, t.name);
    if (!file) return true;
    create_directory_chain(*dir);
    const std::string want = lower(t.md5);
    if (file_md5_lower(*file) == want) return true;
    if (probe(t.url) <= kGameFileMinProbe) return true;
    std::optional<DownloadedFile> got = download(t.url, *dir, t.name);
    if (!got) return false;
    if (got->md5_hex() == want) {
      create_directory_chain(file->parent_path());
      install(*got, *file);
    }
    return true;
  }

  bool patch_archive(const UpdateTask& t) {
    std::optional<fs::path> dir = join_inside(game_dir_, t.subdir);
    if (!dir || t.name.empty() || !relative_path_is_safe(t.name)) return true;
    std::optional<fs::path> file = join_inside(*dir, t.name);
    if (!file) return true;
    const std::string want = lower(t.md5);
    if (file_md5_lower(*file) == want) {
      status(ui::text(Text::update_status_unpacking) + target_.game_folder + "\\" + t.name);
      unpack(*file, *dir, t);
      return true;
    }
    if (probe(t.url) <= kGameFileMinProbe) return true;
    create_directory_chain(*dir);
    status(ui::text(Text::update_status_patch));
    std::optional<DownloadedFile> got = download(t.url, game_dir_, t.name);
    if (!got) return false;
    if (got->md5_hex() == want) {
      create_directory_chain(file->parent_path());
      if (install(*got, *file)) {
        status(ui::text(Text::update_status_unpacking) + t.name);
        unpack(*file, *dir, t);
      }
    }
    return true;
  }

  // A refused archive writes nothing; the window shows no error of its own, so
  // the reason goes to the diagnostics log only.
  void unpack(const fs::path& archive, const fs::path& dir, const UpdateTask& t) {
    const ZipReport r = extract_zip_file(archive, dir, target_.archive_limits);
    if (r.fault != ZipFault::none && diag_log_enabled())
      diag_log("update", "archive " + t.name + " not unpacked: " + zip_fault_name(r.fault));
  }

  bool component(const UpdateTask& t) {
    status(ui::text(Text::update_status_component_prefix) + t.name + ui::text(Text::update_status_component_suffix));
    const fs::path modules = target_.launcher_dir / "Modules";
    if (t.name.empty() || t.name.find_first_of("\\/") != std::string::npos) return true;
    std::optional<fs::path> file = join_inside(modules, t.name);
    if (!file) return true;
    if (upper_file_md5(*file) == t.md5) return true;
    create_directory_chain(modules);
    std::optional<DownloadedFile> got = download(t.url, modules, t.name);
    if (!got) return false;
    if (got->md5_hex() == lower(t.md5)) install(*got, *file);
    return true;
  }

  bool client_program(const UpdateTask& t) {
    const fs::path client = game_dir_ / "Client.exe";
    status(ui::text(Text::update_status_client));
    if (target_.mode > 3 || target_.mode < 0) return true;
    if (target_.mode == 0) {
      const int64_t announced = probe(t.url);
      const auto expected = static_cast<int32_t>(static_cast<uint32_t>(announced + 12));
      Bytes bytes;
      if (file_size32(client) == expected) {
        std::optional<std::string> read = read_file(client);
        // As read, trailer included: the built-in patches recognise and skip it.
        if (read) bytes = std::move(*read);
      } else {
        create_directory_chain(game_dir_);
        std::optional<DownloadedFile> got = download(t.url, game_dir_, "Client.exe");
        if (!got) return false;
        // The patches read the block from the bytes as downloaded, without the trailer.
        bytes = got->read();
        install(*got, client, kClientTrailer);
      }
      // The host shows "unpacking the built-in patches" only when the client
      // carries a block that is unpacked.
      host_.apply_builtin_patches(bytes, [this](const std::string& s) { status(s); });
      return true;
    }
    const int64_t announced = probe(t.url);
    if (file_size32(client) == static_cast<int32_t>(static_cast<uint32_t>(announced))) return true;
    create_directory_chain(game_dir_);
    std::optional<DownloadedFile> got = download(t.url, game_dir_, "Client.exe");
    if (!got) return false;
    install(*got, client);
    return true;
  }

  bool launcher(const UpdateTask& t) {
    status(ui::text(Text::update_status_launcher));
    if (t.md5 != "111") {
      if (file_md5_lower(target_.executable) == lower(t.md5)) return true;
      if (probe(t.url) <= kLauncherMinProbe) return true;
    }
    std::optional<DownloadedFile> got =
        download(t.url, target_.launcher_dir, utf8_to_gbk(path_to_utf8(target_.executable.filename())));
    if (!got) return false;
    if (t.md5 != "111" && got->md5_hex() != lower(t.md5)) return true;  // the running copy stays
    const LauncherCheck check = host_.check_launcher_copy(got->read(), t);
    if (!check.ok) {
      launcher_kept(check.reason);
      return true;
    }
    install_launcher(*got);
    return true;  // reached only when the platform did not end the process
  }

  // Installs the copy and hands over to it: the process ends once the copy has
  // shown that it runs. Returns when the running launcher stays; everything the
  // hand-over changed is then put back and the player is told.
  void install_launcher(DownloadedFile& got) {
    std::mt19937 rng(static_cast<unsigned>(clock_.wall_seconds()));
    const int number = std::uniform_int_distribution<int>(1, 999)(rng);
    // "<name><n>.exe" on Windows; an executable without the extension keeps its name.
    fs::path name = target_.executable.filename();
    std::string ext = path_to_utf8(name.extension());
    std::string stem = path_to_utf8(ext == ".exe" || ext == ".EXE" ? name.stem() : name);
    if (ext != ".exe" && ext != ".EXE") ext.clear();
    const fs::path copy = target_.launcher_dir / path_from_utf8(stem + std::to_string(number) + ext);
    if (!install(got, copy)) return;
    std::error_code ec;
    fs::permissions(copy, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add,
                    ec);
    const std::string shortcut_name = gbk_to_utf8(target_.install_folder);
    const fs::path shortcut = platform_.desktop_shortcut_path(shortcut_name);
    const bool had_shortcut = !shortcut.empty() && platform_.exists(shortcut);
    if (had_shortcut) platform_.delete_file(shortcut);
    const bool del_written = write_del_file(platform_, target_.executable, copy);
    const int pid = start_program(platform_, copy, {}, false);
    if (pid != 0 && copy_took_over(pid)) platform_.exit_process(0);

    if (diag_log_enabled())
      diag_log("update", std::string("launcher copy ") + (pid == 0 ? "did not start" : "ended at once") + "; kept");
    platform_.delete_file(copy);
    if (del_written) take_back_del_file(platform_);
    if (had_shortcut) platform_.write_shortcut(shortcut, target_.executable, shortcut_name);
    launcher_kept(ui::text(Text::update_launcher_start_failed));
  }

  // A copy has taken over when it still runs after the start check, or when it
  // has already removed this launcher's file (its start-up ran to the end). A
  // copy that ended before either is the last good launcher's cue to stay.
  bool copy_took_over(int pid) {
    clock_.sleep_for(target_.launcher_start_check_ms, stop_);  // a stop only shortens the wait
    return platform_.process_running(pid) || platform_.file_facts(target_.executable).kind == FileKind::missing;
  }

  void launcher_kept(const std::string& reason) {
    kept_launcher_ = true;
    host_.launcher_refused(reason);
  }

  const UpdateTarget& target_;
  Platform& platform_;
  Clock& clock_;
  UpdateView& view_;
  UpdateHost& host_;
  std::stop_token stop_;
  fs::path game_dir_;
  UpdateProgress state_;
  bool failed_ = false;
  // Bytes of the downloads that have ended, and of the one under way.
  int64_t run_done_ = 0;
  int64_t run_total_ = 0;
  int64_t probed_ = 0;  // the last probe's announced length, for the next download
  int64_t transfer_total_ = 0;
  bool kept_launcher_ = false;  // a launcher copy was refused or did not take over
};

}  // namespace

bool apply_file_progress(UpdateProgress& state, int percent) {
  if (percent < 1 || percent > 100) return false;
  state.percent = percent;
  // Four pixels a percent reach the full width early: 97 gives 388, and 98, 99 and 100 all give
  // 392.
  state.file_px = std::min(percent * 4, kBarWidth);
  return true;
}

int overall_width(int i, int n) {
  if (n <= 0) return kBarWidth;
  // Divides as a double and cuts only at the end, so three tasks give 130, 261 and 392;
  // whole-number division would stop at 390.
  return static_cast<int>(static_cast<double>(kBarWidth) / n * i);
}

int overall_width_during(int i, int n, int percent) {
  if (n <= 0 || i <= 0) return overall_width(i, n);
  const int from = overall_width(i - 1, n);
  const int to = overall_width(i, n);
  return from + (to - from) * std::clamp(percent, 0, 100) / 100;
}

std::string download_error_text(DownloadError error) {
  switch (error) {
    case DownloadError::none:
      return {};
    case DownloadError::after_engine:
      return ui::text(Text::download_error_2000);
    case DownloadError::direct:
      return ui::text(Text::download_error_2001);
    case DownloadError::refused_streamed:
      return ui::text(Text::download_error_2002);
    case DownloadError::refused:
      return ui::text(Text::download_error_2003);
  }
  return {};
}

std::string download_failure_line(const std::string& what, const DownloadFailure& why) {
  std::string reason;
  switch (why.reason) {
    case DownloadReason::not_found:
      reason = ui::text(Text::download_why_not_found);
      break;
    case DownloadReason::http_status:
      reason = ui::text(Text::download_why_status) + std::to_string(why.status);
      break;
    case DownloadReason::too_small:
      reason = ui::text(Text::download_why_too_small) + std::to_string(why.bytes) + ui::text(Text::download_why_bytes);
      break;
    case DownloadReason::no_space:
      reason = ui::text(Text::download_why_no_space);
      break;
    case DownloadReason::write_failed:
      reason = ui::text(Text::download_why_write_failed);
      break;
    case DownloadReason::none:
    case DownloadReason::no_connection:
      reason = ui::text(Text::download_why_no_connection);
      break;
  }
  if (why.engine_refused) reason = ui::text(Text::download_why_engine_refused) + utf8_to_gbk("：") + reason;
  return ui::text(Text::download_failed_prefix) + what + utf8_to_gbk("（") + reason + utf8_to_gbk("）");
}

UpdateRunResult run_update_tasks(const UpdateTaskList& tasks, const UpdateTarget& target, Platform& platform,
                                 Clock& clock, UpdateView& view, UpdateHost& host, std::stop_token stop) {
  Run run(target, platform, clock, view, host, std::move(stop));
  return run.all(tasks);
}

}  // namespace quorvix
