#pragma once
// Start-up: the attached configuration, first-run installation and relaunch, the
// runtime files, and the old-copy clean-up. Everything here runs on the main
// thread before any window exists.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/carried_files.hpp"  // unpack_embedded_file, pack_embedded_file
#include "platform/del_file.hpp"
#include "platform/platform.hpp"
#include "startup/startup_settings.hpp"

namespace quorvix {

// What start-up learns about this launcher, fixed for the rest of the process.
// Texts are GBK.
struct StartupFacts {
  std::string launcher_dir;  // folder of the running executable, with a trailing separator
  std::string exe_name;      // file name of the running executable
  std::string uid;
  std::string default_game_id;
  std::string install_folder;
};

// The three values appended to a launcher executable (GBK texts).
struct AttachedConfig {
  std::string uid;
  std::string default_game_id;
  std::string install_folder;
};

enum class ConfigError { no_marker /* "001" */, too_few_values /* "002" */ };
std::string config_error_code(ConfigError e);  // "001" / "002"

// Splits `file_bytes` at every occurrence of `marker`; the configuration text is
// the second piece, its first 500 bytes up to the first NUL, split at "|" without
// breaking GBK characters. An empty marker reads as "no marker".
tl::expected<AttachedConfig, ConfigError> read_attached_config(std::string_view file_bytes, std::string_view marker);

// The same, read from a file without holding it in memory: the file is scanned in
// blocks for the first marker and only the text after it is kept. An unreadable
// file, or one that is not a regular file (a device, a FIFO), reads as "no marker".
tl::expected<AttachedConfig, ConfigError> read_attached_config_file(const std::filesystem::path& file,
                                                                    std::string_view marker);

// What one scan of a file finds: the configuration, and the file offset just
// past a second marker that ends the configuration text, where a carried block
// starts (none when the text runs to the end of the file).
struct AttachedScan {
  tl::expected<AttachedConfig, ConfigError> config = tl::unexpected(ConfigError::no_marker);
  std::optional<uint64_t> tail_offset;
};
AttachedScan scan_attached_config_file(const std::filesystem::path& file, std::string_view marker);

// The file whose attached configuration (and carried block) personalises the
// launcher at `program`: a "Demo.exe" beside it when there is one, else itself.
std::filesystem::path attached_config_source(const std::filesystem::path& program);

// The bytes a personalising tool appends to a launcher: marker + "uid|game|folder|".
std::string make_attached_block(std::string_view marker, const AttachedConfig& config);

// The start-up error text for a code, with the launcher's web-site address. GBK.
std::string startup_error_message(ConfigError e, std::string_view website_url);

// The start-up error text for a damaged carried block ("003"). GBK.
std::string carried_block_error_message(std::string_view website_url);

// Shows the start-up failure box (caption "信息：", information icon, OK).
// Called on the main thread; returns when the player has dismissed it.
class StartupView {
 public:
  virtual ~StartupView() = default;
  virtual void show_info_box(const std::string& caption_gbk, const std::string& text_gbk) = 0;
};

// Runtime files carried inside the launcher, stored as packed data enciphered
// with RC4 under a one-byte key. Maps a file name to its stored bytes.
struct EmbeddedFiles {
  std::string key;
  std::map<std::string, std::string_view> files;
  std::optional<std::string_view> find(const std::string& name) const;
};

// The browser engine library a launcher writes next to itself at every start, and
// the older name it removes; a launcher that finds either has run here before.
inline constexpr const char* kBrowserEngineFile = "miniblink_4975_x32.dll";
// The download engine a Windows release ships beside the launcher; it moves into
// the install folder with the launcher.
inline constexpr const char* kShippedEngineFile = "aria2c.exe";
inline constexpr const char* kOldBrowserEngineFile = "miniblink_4957_x32.dll";

enum class InstallOutcome {
  stay,        // already runs from its install folder
  relaunched,  // the copy was started; this process must end with exit code 0
  failed,      // the copy could not be made or started; nothing was changed
  loop,        // a relaunched copy is still not at home: the attached data is bad
};

struct InstallResult {
  InstallOutcome outcome = InstallOutcome::stay;
  std::string failed_folder;  // GBK; the folder that could not be written (failed)
};

// The message shown when the install folder cannot be written. GBK.
std::string install_failed_message(std::string_view folder_gbk);

// Chooses the install root: roots visited from last to first, the first root
// (playing "C:") skipped, strictly greater free space wins; none chosen means
// the first root.
InstallRoot choose_install_root(Platform& platform);

// Installs the launcher into its folder on the best root and starts the copy
// there, unless it already runs from that folder (compared without ASCII case).
// "del.dat" names this executable only once the copy is complete and started;
// any failure puts back what was moved and leaves the running file in place.
// A copy started with the relaunch mark never installs again: it is at home in
// its folder under any root, otherwise the outcome is `loop`.
InstallResult install_and_relaunch(const StartupFacts& ctx, Platform& platform);

enum class CleanupOutcome {
  no_temp_folder,         // the temporary folder is refused: nothing is read
  nothing,                // no del.dat, or it names no file that exists (del.dat removed)
  refused_del_file,       // del.dat is a link, another account's or too long: left alone
  not_this_copy,          // del.dat is for another copy: left for it
  refused_old_copy,       // the named file is a link, not a file, or another account's (del.dat removed)
  kept_running_launcher,  // the named file is the running launcher (del.dat removed)
  deleted,                // the old copy and del.dat are gone
  delete_failed,          // the old copy is still there: del.dat stays for the next start
};

// Reads "del.dat" from the temporary folder and deletes the old copy it names,
// then "del.dat". Only a del.dat of this account is read, only when it names
// this running program as the copy (or names no copy, as older launchers wrote
// it), and only a regular file of this account that is not the running program
// is deleted.
CleanupOutcome cleanup_old_copy(Platform& platform);

struct StartupResult {
  bool open_main_window = false;  // false: end the process with exit_code
  int exit_code = 0;
};

// Exit code of a launcher whose install folder could not be written.
inline constexpr int kInstallFailedExitCode = 1;

// The whole start-up routine. On success ctx holds launcher_dir, exe_name and
// the three configuration values.
StartupResult run_startup(StartupFacts& ctx, Platform& platform, const StartupSettings& settings,
                          const EmbeddedFiles& embedded, StartupView& view);

}  // namespace quorvix

namespace quorvix {
// The runtime files compiled into this program (generated at build time).
EmbeddedFiles builtin_embedded_files();
}  // namespace quorvix
