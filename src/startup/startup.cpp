#include "startup/startup.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/cipher.hpp"
#include "base/folder_name.hpp"
#include "base/gbk.hpp"
#include "base/packed.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "ui/texts.hpp"

namespace quorvix {

namespace {
// Executables are large; a skip-table search keeps the scan near memory speed.
size_t find_bytes(std::string_view hay, std::string_view needle) {
  auto it = std::search(hay.begin(), hay.end(), std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  return it == hay.end() ? std::string_view::npos : static_cast<size_t>(it - hay.begin());
}

// True when `text` (all that follows the first marker, up to the end of the
// file) ends with the start of a second marker right after the text's last
// "|": a copy cut while its carried block was being written. A copy without
// a block ends with that "|".
bool ends_in_cut_marker(std::string_view text, std::string_view marker) {
  const size_t bar = text.rfind('|');
  if (bar == std::string_view::npos) return false;
  const std::string_view rest = text.substr(bar + 1);
  return !rest.empty() && rest.size() < marker.size() && marker.substr(0, rest.size()) == rest;
}

// A cheap test that a block holds no marker, so the exact search runs only on
// the rare block that may. An occurrence of an m-byte marker covers one of the
// sampled positions 0, W, 2W, ... (W = m - 7) together with the 8 bytes from
// there, and those 8 bytes are then the marker's own 8 bytes at some offset
// 0..W-1. The samples are independent loads, not the dependent chain of skips
// of a skip-table search, so the test runs at memory speed. Markers shorter
// than 16 bytes always search.
class MarkerFilter {
 public:
  explicit MarkerFilter(std::string_view marker) : step_(marker.size() >= 16 ? marker.size() - 7 : 0) {
    for (size_t j = 0; j < step_; ++j) {
      const uint64_t g = gram(marker.data() + j);
      grams_.push_back(g);
      bits_[slot(g) / 64] |= uint64_t{1} << (slot(g) % 64);
    }
  }

  // False only when no marker lies wholly inside data[0, len).
  bool may_hold(const char* data, size_t len) const {
    if (step_ == 0) return true;
    for (size_t p = 0; p + 8 <= len; p += step_) {
      const uint64_t g = gram(data + p);
      if ((bits_[slot(g) / 64] >> (slot(g) % 64) & 1) != 0 &&
          std::find(grams_.begin(), grams_.end(), g) != grams_.end())
        return true;
    }
    return false;
  }

 private:
  static uint64_t gram(const char* at) {
    uint64_t g = 0;
    std::memcpy(&g, at, sizeof g);
    return g;
  }
  static size_t slot(uint64_t g) { return static_cast<size_t>((g * 0x9E3779B97F4A7C15ULL) >> 48); }

  size_t step_;
  std::vector<uint64_t> grams_;
  std::array<uint64_t, 1024> bits_{};  // one bit per slot (65536 slots)
};
}  // namespace

std::string config_error_code(ConfigError e) {
  return e == ConfigError::no_marker ? "001" : "002";
}

tl::expected<AttachedConfig, ConfigError> read_attached_config(std::string_view file_bytes, std::string_view marker) {
  if (marker.empty()) return tl::unexpected(ConfigError::no_marker);
  // Only the first two pieces matter: the image, then the configuration text up
  // to the next marker or the end of the file. An empty last piece does not count.
  const size_t first = find_bytes(file_bytes, marker);
  if (first == std::string_view::npos) return tl::unexpected(ConfigError::no_marker);
  std::string_view rest = file_bytes.substr(first + marker.size());
  const size_t second = find_bytes(rest, marker);
  std::string_view piece = second == std::string_view::npos ? rest : rest.substr(0, second);
  if (piece.empty() && second == std::string_view::npos) return tl::unexpected(ConfigError::no_marker);

  std::string_view text = until_nul(piece.substr(0, 500));
  std::vector<std::string> values = split_gbk(text, "|");
  if (values.size() < 3) return tl::unexpected(ConfigError::too_few_values);
  return AttachedConfig{values[0], values[1], values[2]};
}

AttachedScan scan_attached_config_file(const std::filesystem::path& file, std::string_view marker) {
  AttachedScan scan;
  if (marker.empty()) return scan;
  // Regular files only: /dev/zero would be scanned for ever and a FIFO would
  // hold the open (hence O_NONBLOCK) or the reads. Anything else reads as
  // "no marker".
  uint64_t size = 0;
  bool not_regular = false;
  std::FILE* in = open_regular_file(file, &size, &not_regular);
  if (!in) return scan;

  // Small enough that the block is still in the cache when it is searched.
  constexpr size_t kBlock = size_t{128} << 10;
  const size_t want_after = 500 + marker.size();  // enough to see a second marker within the text
  const std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
  const MarkerFilter filter(marker);
  // Not zero-filled: only the bytes fread wrote (and the carried tail) are read.
  const std::unique_ptr<char[]> block(new char[kBlock + marker.size()]);
  const std::span<char> buf(block.get(), kBlock + marker.size());
  std::string after;      // bytes after the first marker
  size_t carried = 0;     // tail of the previous block that may start a marker
  uint64_t base = 0;      // file offset of buf[0]
  uint64_t after_at = 0;  // file offset of after[0]
  bool found = false;
  while (!found || after.size() < want_after) {
    const size_t n = std::fread(buf.data() + carried, 1, kBlock, in);
    if (n == 0) break;
    const size_t len = carried + static_cast<size_t>(n);
    if (found) {
      after.append(buf.data() + carried, static_cast<size_t>(n));
      carried = 0;
      continue;
    }
    auto begin = buf.begin();
    auto it = filter.may_hold(buf.data(), len) ? std::search(begin, begin + static_cast<std::ptrdiff_t>(len), searcher)
                                               : begin + static_cast<std::ptrdiff_t>(len);
    if (it != begin + static_cast<std::ptrdiff_t>(len)) {
      found = true;
      after.assign(it + static_cast<std::ptrdiff_t>(marker.size()), begin + static_cast<std::ptrdiff_t>(len));
      after_at = base + static_cast<uint64_t>(it - begin) + marker.size();
      carried = 0;
    } else {
      carried = std::min(marker.size() - 1, len);
      std::memmove(buf.data(), buf.data() + len - carried, carried);
      base += len - carried;
    }
  }
  std::fclose(in);
  if (!found) return scan;
  if (after.size() > want_after) after.resize(want_after);
  scan.config = read_attached_config(std::string(marker) + after, marker);
  if (!scan.config) return scan;
  if (const size_t second = find_bytes(after, marker); second != std::string_view::npos) {
    scan.tail_offset = after_at + second + marker.size();
  } else if (after.size() < want_after && ends_in_cut_marker(after, marker)) {
    // The file ends inside a second marker: it was cut on its way, and the
    // block it carried is missing, not absent. The block is then read at the
    // end of the file, where it is cut short.
    scan.tail_offset = after_at + after.size();
  }
  return scan;
}

tl::expected<AttachedConfig, ConfigError> read_attached_config_file(const std::filesystem::path& file,
                                                                    std::string_view marker) {
  return scan_attached_config_file(file, marker).config;
}

std::filesystem::path attached_config_source(const std::filesystem::path& program) {
  std::error_code ec;
  const fs::path demo = program.parent_path() / "Demo.exe";
  return fs::exists(demo, ec) ? demo : program;
}

std::string make_attached_block(std::string_view marker, const AttachedConfig& c) {
  std::string out(marker);
  out += c.uid + "|" + c.default_game_id + "|" + c.install_folder + "|";
  return out;
}

std::string startup_error_message(ConfigError e, std::string_view website_url) {
  return ui::text(ui::Text::startup_error_prefix) + std::string(website_url) +
         ui::text(ui::Text::startup_error_suffix) + config_error_code(e);
}

std::string carried_block_error_message(std::string_view website_url) {
  return ui::text(ui::Text::startup_error_prefix) + std::string(website_url) +
         ui::text(ui::Text::startup_error_suffix) + ui::text(ui::Text::startup_error_code_carried_settings);
}

std::string install_failed_message(std::string_view folder_gbk) {
  return ui::text(ui::Text::install_failed_prefix) + std::string(folder_gbk) +
         ui::text(ui::Text::install_failed_suffix);
}

std::optional<std::string_view> EmbeddedFiles::find(const std::string& name) const {
  auto it = files.find(name);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

namespace {

fs::path dir_of(const StartupFacts& ctx) {
  return gbk_path(ctx.launcher_dir);
}

// The system's own folder separator as GBK text ("\\" on Windows, "/" elsewhere).
const std::string kSeparator(1, static_cast<char>(fs::path::preferred_separator));

// A folder's GBK text ending in the separator, spelt the way the system spells it
// (lexically_normal makes every separator the system's own): the folder of the
// running program and a folder built from an install root then compare equal as
// text. The separator is added on the path, not the text, because a GBK trail byte
// can be 0x5C.
std::string folder_text(const fs::path& dir) {
  fs::path p = dir.lexically_normal();
  if (p.has_filename()) p += fs::path::preferred_separator;
  return path_gbk(p);
}

}  // namespace

InstallRoot choose_install_root(Platform& platform) {
  const std::vector<InstallRoot> roots = platform.install_roots();
  if (roots.empty()) return {};
  const InstallRoot* best = nullptr;
  // Free space is kept in 64 bits: a 32-bit count of KiB would wrap for roots
  // with more than 2 TiB free and rule out the largest disks.
  int64_t best_free = 0;
  for (size_t i = roots.size(); i-- > 0;) {
    if (ascii_upper(roots[i].name) == "C:") continue;
    const int64_t free_kib = platform.free_space_kib(roots[i].path);
    if (free_kib > best_free) {
      best_free = free_kib;
      best = &roots[i];
    }
  }
  return best ? *best : roots.front();
}

InstallResult install_and_relaunch(const StartupFacts& ctx, Platform& platform) {
  const bool relaunched = platform.take_relaunch_mark();
  const InstallRoot root = choose_install_root(platform);
  const std::string root_text = folder_text(root.path);
  const std::string target = root_text + ctx.install_folder + kSeparator;
  const std::string here_lower = ascii_lower(ctx.launcher_dir);
  if (here_lower == ascii_lower(target)) return {InstallOutcome::stay, {}};
  if (relaunched) {
    // The copy was started from the folder its parent chose. Free space moves
    // (the copy itself used some), so any root counts as home; anything else
    // means the folder name does not lead back here, and installing again would
    // repeat for ever.
    for (const InstallRoot& r : platform.install_roots())
      if (here_lower == ascii_lower(folder_text(r.path) + ctx.install_folder + kSeparator))
        return {InstallOutcome::stay, {}};
    return {InstallOutcome::loop, {}};
  }

  const fs::path target_dir = gbk_path(root_text + ctx.install_folder);
  auto failed = [&target_dir] { return InstallResult{InstallOutcome::failed, path_gbk(target_dir)}; };
  const bool had_dir = platform.exists(target_dir);
  if (!platform.create_directory(target_dir)) return failed();
  const fs::path copy = target_dir / gbk_path(ctx.exe_name);
  const std::string self = ctx.launcher_dir + ctx.exe_name;
  // The copy is written under a temporary name and renamed: it is complete or
  // absent, never half there.
  if (!platform.copy_file(gbk_path(self), copy)) {
    if (!had_dir) platform.delete_file(target_dir);  // removes only an empty folder
    return failed();
  }
  const fs::path here = dir_of(ctx);
  // Copied, not moved: the old folder keeps what it had. Without it the copy would
  // still run, only with direct downloads.
  const bool engine_copied = platform.exists(here / kShippedEngineFile) &&
                             platform.copy_file(here / kShippedEngineFile, target_dir / kShippedEngineFile);
  const bool moved_parameters = platform.exists(here / "Parameter.dat") &&
                                platform.move_file(here / "Parameter.dat", target_dir / "Parameter.dat");
  // "del.dat" is written before the start so that the copy always finds it, and
  // taken back with everything else when the start fails: it never names the
  // only copy of the launcher. Without a usable temporary folder the copy is
  // started all the same and this file stays behind.
  const bool del_written = write_del_file(platform, gbk_path(self), copy);
  if (platform.start_marked_copy(copy, target_dir) != 0) return {InstallOutcome::relaunched, {}};

  if (del_written) take_back_del_file(platform);
  if (moved_parameters) platform.move_file(target_dir / "Parameter.dat", here / "Parameter.dat");
  platform.delete_file(copy);
  if (engine_copied) platform.delete_file(target_dir / kShippedEngineFile);
  if (!had_dir) platform.delete_file(target_dir);
  return failed();
}

CleanupOutcome cleanup_old_copy(Platform& platform) {
  const auto dir = platform.temp_dir();
  if (!dir) return CleanupOutcome::no_temp_folder;
  const fs::path del = *dir / kDelFile;
  if (platform.file_facts(del).kind == FileKind::missing) return CleanupOutcome::nothing;
  // Honoured only when this account wrote it (a link, another account's file or
  // a file too long to be a path is left alone).
  const std::optional<std::string> content = platform.read_own_file(del, kDelFileLimit);
  if (!content) return CleanupOutcome::refused_del_file;
  const std::optional<FileIdentity> self = platform.executable_identity();
  const DelFile named = parse_del_file(*content);
  // Only the copy that was started may remove the launcher that started it; any
  // other launcher leaves the file for that copy.
  if (named.copy) {
    const FileFacts copy = platform.file_facts(gbk_path(*named.copy));
    if (!self || copy.kind != FileKind::regular || copy.identity != *self) return CleanupOutcome::not_this_copy;
  }
  CleanupOutcome outcome = CleanupOutcome::deleted;
  const FileFacts old = named.old_exe.empty() ? FileFacts{} : platform.file_facts(gbk_path(named.old_exe));
  if (old.kind == FileKind::missing) {
    outcome = CleanupOutcome::nothing;
  } else if (old.kind != FileKind::regular || !old.owned) {
    outcome = CleanupOutcome::refused_old_copy;
  } else if (!self || old.identity == *self) {
    // The running launcher never deletes itself, however its path is spelt.
    outcome = CleanupOutcome::kept_running_launcher;
  } else if (!platform.delete_file(gbk_path(named.old_exe)) && platform.exists(gbk_path(named.old_exe))) {
    // Still in use (Windows keeps a running program's file): tried again at the
    // next start.
    return CleanupOutcome::delete_failed;
  }
  platform.delete_file(del);
  return outcome;
}

StartupResult run_startup(StartupFacts& ctx, Platform& platform, const StartupSettings& settings,
                          const EmbeddedFiles& embedded, StartupView& view) {
  const fs::path exe = platform.executable_path();
  ctx.launcher_dir = folder_text(exe.parent_path());
  ctx.exe_name = path_gbk(exe.filename());
  const fs::path dir = dir_of(ctx);

  // A "Demo.exe" beside the launcher personalises it instead of its own block.
  const fs::path demo = dir / "Demo.exe";

  auto fail = [&](ConfigError e) {
    view.show_info_box(ui::text(ui::Text::info_caption), startup_error_message(e, settings.website_url));
    if (e == ConfigError::no_marker) {
      for (const char* sub : {"Data", "Map", "Wav"}) platform.create_directory(dir / sub);
    }
    return StartupResult{false, 0};
  };

  auto config = read_attached_config_file(platform.exists(demo) ? demo : exe, settings.marker());
  if (!config) return fail(config.error());
  // The install folder becomes a path under an install root: it must stay one
  // plain folder name, or the attached data is treated as damaged.
  if (!is_plain_folder_name(config->install_folder)) return fail(ConfigError::too_few_values);
  ctx.uid = config->uid;
  ctx.default_game_id = config->default_game_id;
  ctx.install_folder = config->install_folder;

  const bool ran_here = platform.exists(dir / kOldBrowserEngineFile) || platform.exists(dir / kBrowserEngineFile);
  if (!ran_here) {
    const InstallResult installed = install_and_relaunch(ctx, platform);
    switch (installed.outcome) {
      case InstallOutcome::stay:
        break;
      case InstallOutcome::relaunched:
        return StartupResult{false, 0};
      case InstallOutcome::loop:
        return fail(ConfigError::too_few_values);
      case InstallOutcome::failed:
        view.show_info_box(ui::text(ui::Text::info_caption), install_failed_message(installed.failed_folder));
        return StartupResult{false, kInstallFailedExitCode};
    }
  }

  std::string engine;
  if (auto stored = embedded.find(kBrowserEngineFile)) engine = unpack_embedded_file(*stored, embedded.key);
  platform.write_file(dir / kBrowserEngineFile, engine);
  if (platform.exists(dir / kOldBrowserEngineFile)) platform.delete_file(dir / kOldBrowserEngineFile);
  return StartupResult{true, 0};
}

}  // namespace quorvix
