#pragma once
// The operating-system services the launcher uses. One interface; a Linux
// implementation now (platform/linux), room for others. Paths are std::filesystem
// paths (UTF-8 names on Linux); behaviour code converts GBK texts with gbk_path().
//
// Threads. Every call may be made on any thread (workers copy, start processes
// and read the process list while the UI thread runs), except:
//  - open_address: UI thread only (the system's handler of an address may use
//    the calling thread's window and COM state on Windows);
//  - take_relaunch_mark, find_instance, publish_instance: the start-up path,
//    one thread at a time (start-up and the main window's set-up on the UI
//    thread, then the start-up worker publishing); their state
//    is not locked.
// Implementations keep what they share between threads (the table of children,
// the once-only temporary-folder notice) behind their own locks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace quorvix {

namespace fs = std::filesystem;

struct InstallRoot {
  fs::path path;     // plays the role of a drive root ("D:\\")
  std::string name;  // drive-like name, e.g. "C:" for the first root
};

// Why the temporary folder is not used. Files in it decide what the launcher
// deletes, so a folder another account could have made or may write is refused.
enum class TempDirError {
  not_a_folder,    // a link, or something other than a folder, is in its place
  not_owned,       // the folder belongs to another account
  open_to_others,  // other accounts may write into it
  cannot_create,   // it is missing and cannot be made
};
// A short English description for stderr and logs.
std::string describe(TempDirError e);

// Which file a path names, independent of how the path is spelt: device and
// inode on Linux, volume serial and file index on Windows.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class FileKind { missing, regular, folder, link, other };

// What stands at a path itself; a link is reported as a link, never followed.
struct FileFacts {
  FileKind kind = FileKind::missing;
  bool owned = false;  // belongs to the account this process runs as
  FileIdentity identity;
};

// Who listens on a loopback port (listener_owned_by).
enum class ListenerOwner {
  owned,    // every listener a connection to 127.0.0.1:port could reach is the process's
  none,     // nothing listens there (yet)
  foreign,  // another process listens there
  unknown,  // the system's tables cannot be read or do not name the owner (wine)
};

struct ProcessInfo {
  int pid = 0;
  int parent_pid = 0;
  std::string exe_name;  // file name of the program image
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The running executable.
  virtual fs::path executable_path() = 0;

  // Files and folders. Every call reports success; none throws.
  virtual bool exists(const fs::path& p) = 0;
  virtual bool create_directory(const fs::path& p) = 0;                  // one level; existing is fine
  virtual bool copy_file(const fs::path& from, const fs::path& to) = 0;  // overwrites
  virtual bool move_file(const fs::path& from, const fs::path& to) = 0;  // rename, else copy + delete
  virtual bool delete_file(const fs::path& p) = 0;
  virtual std::optional<std::string> read_file(const fs::path& p) = 0;
  virtual bool write_file(const fs::path& p, const std::string& bytes) = 0;  // atomic replace

  // The user's own temporary folder (not a shared one): a real folder of this
  // account that no other account may write into, created private (and kept
  // private) by the launcher.
  // Anything else is refused (the reason goes to stderr once per process); the
  // caller then goes without what needed it (del.dat, scratch files).
  virtual tl::expected<fs::path, TempDirError> temp_dir() = 0;

  // ---- Files another process may have planted ------------------------------------
  // The default implementations know nothing: no file is anyone's, so nothing is
  // read or deleted on their word.
  //
  // What stands at `p`, without following a final link.
  virtual FileFacts file_facts(const fs::path& p) { return {}; }
  // The identity of the running program's own file, or nullopt.
  virtual std::optional<FileIdentity> executable_identity() { return std::nullopt; }
  // The bytes of `p` when it is a regular file of this account (a link is not
  // followed; the checks apply to the file that was opened) of at most `limit`
  // bytes; nullopt otherwise.
  virtual std::optional<std::string> read_own_file(const fs::path& p, size_t limit) { return std::nullopt; }
  // Roots the launcher may install under, in "drive letter" order; the first plays C:.
  virtual std::vector<InstallRoot> install_roots() = 0;
  // Free space available to the caller in KiB, or -1 when unreadable.
  virtual int64_t free_space_kib(const fs::path& root) = 0;

  // Starts a program without waiting. Windows programs ("MZ" images) go through the
  // configured runner. Returns the process id, or 0 on failure.
  virtual int start_process(const fs::path& program, const std::vector<std::string>& args,
                            const fs::path& working_dir) = 0;
  virtual bool terminate_process(int pid) = 0;
  virtual std::vector<ProcessInfo> list_processes() = 0;
  // True while the process started as `pid` still runs (an ended child of this
  // process is reaped and counts as gone).
  virtual bool process_running(int pid);

  // Ends the process at once with this exit code.
  [[noreturn]] virtual void exit_process(int code) = 0;

  // ---- Relaunch mark -------------------------------------------------------------
  // A launcher that installs itself starts its copy with a mark that only that
  // child sees; the copy asks for it once at start-up. The mark is what stops a
  // copy that still does not find itself at home from installing yet again.
  //
  // Starts `program` like start_process (no arguments) with the mark set.
  virtual int start_marked_copy(const fs::path& program, const fs::path& working_dir) {
    return start_process(program, {}, working_dir);
  }
  // True once when this process was started with the mark.
  virtual bool take_relaunch_mark() { return false; }

  // ---- Single instance -------------------------------------------------------
  // One block per instance key and user, holding the main window's id. The
  // default implementations (no block support) find nothing and publish nothing.
  //
  // Returns the window id published under `key` by a launcher that is still
  // running; a block left behind by a launcher that ended counts as absent.
  virtual std::optional<uint32_t> find_instance(const std::string& key) { return std::nullopt; }
  // Publishes `window_id` under `key` for the rest of this process's life,
  // replacing a block left behind by a launcher that ended. False when another
  // running launcher holds the key or the block cannot be made.
  virtual bool publish_instance(const std::string& key, uint32_t window_id) { return false; }

  // ---- Desktop shortcut --------------------------------------------------------
  // The shortcut file for `name` (UTF-8) in the user's desktop folder (on Linux
  // "<name>.desktop"); empty when the user has no desktop folder.
  virtual fs::path desktop_shortcut_path(const std::string& name) { return {}; }
  // The program a shortcut file starts, exactly as stored; nullopt when the file
  // is missing or names no program.
  virtual std::optional<fs::path> read_shortcut_target(const fs::path& shortcut) { return std::nullopt; }
  // Creates or replaces the shortcut file so that it starts `target`.
  virtual bool write_shortcut(const fs::path& shortcut, const fs::path& target, const std::string& name) {
    return false;
  }

  // ---- Top-level windows -------------------------------------------------------
  // The number of top-level windows on the user's display whose title is exactly
  // `title_utf8`; 0 when there is no display. The default implementation sees none.
  virtual int count_windows_titled(const std::string& title_utf8) { return 0; }

  // ---- Compatibility layer -------------------------------------------------------
  // Marks the executable for the system's compatibility layer. No such layer on
  // Linux: nothing is written. Failures are the caller's to ignore.
  virtual bool set_compatibility_flag(const fs::path& executable, const std::string& value) { return false; }

  // ---- Opening an address ----------------------------------------------------------
  // Hands an address (UTF-8) that is_openable_address lets through to the
  // system's handler of its scheme without waiting for it. A web address (http,
  // https) always goes to the default browser; another scheme only when the
  // desktop has a handler registered for it. False when the address is refused
  // or no handler takes it, so a caller may try another address.
  virtual bool open_address(const std::string& url_utf8) { return false; }

  // ---- Loopback listeners -----------------------------------------------------------
  // Whether a listener on 127.0.0.1:port (or on an address that takes its
  // connections: any, ::, ::ffff:127.0.0.1) belongs to process `pid`, read from
  // the system's socket tables. The default implementation cannot tell.
  virtual ListenerOwner listener_owned_by(int port, int pid) { return ListenerOwner::unknown; }
  // True when a program started now could listen on 127.0.0.1:port: nothing
  // holds it. The default implementation finds every port taken.
  virtual bool loopback_port_free(int port) { return false; }
};

// The lower-cased scheme of an address the system may be asked to open, or
// nullopt: a scheme of two characters or more (ALPHA *( ALPHA / DIGIT / "+" /
// "-" / "." ), ASCII case ignored) followed by ":" and something, no control
// byte anywhere, and not file:, javascript:, vbscript:, data: or about:. Local
// paths ("C:\...", "/...", "\\host\share", a name without a scheme) have
// none. This is the one list of what is never opened.
std::optional<std::string> openable_address_scheme(std::string_view url);
bool is_openable_address(std::string_view url);

// "http" or "https": a scheme every desktop opens in its browser.
bool is_web_scheme(std::string_view scheme);

}  // namespace quorvix
