#pragma once
// Linux implementation of the platform services.
//  - install roots stand in for fixed drives: the first plays "C:";
//  - the temporary folder is the user's own ($XDG_RUNTIME_DIR/quorvix, else
//    ~/.cache/quorvix/tmp, else /tmp/quorvix-<uid>), used only when it is a
//    real folder of this account closed to every other one;
//  - Windows programs ("MZ" images) start through a runner (default wine).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/platform.hpp"

namespace quorvix {

struct LinuxPlatformOptions {
  std::vector<fs::path> install_roots;                 // empty: the home folder only
  std::map<std::string, int64_t> free_space_override;  // root path -> KiB
  fs::path temp_dir;                                   // empty: per-user default
  std::string windows_runner = "wine";
  std::string address_opener = "xdg-open";  // opens addresses with the default handler
  // Asked "query default x-scheme-handler/<scheme>" before an address of a scheme
  // other than http(s) is opened; an empty answer means no handler.
  std::string handler_query = "xdg-mime";
  int handler_query_timeout_ms = 3000;  // a query that takes longer counts as no handler
  fs::path desktop_dir;                 // empty: the user's desktop folder
};

class LinuxPlatform : public Platform {
 public:
  explicit LinuxPlatform(LinuxPlatformOptions options = {});
  // Removes the published single-instance block, as exit_process does.
  ~LinuxPlatform() override;

  fs::path executable_path() override;
  bool exists(const fs::path& p) override;
  bool create_directory(const fs::path& p) override;
  bool copy_file(const fs::path& from, const fs::path& to) override;
  bool move_file(const fs::path& from, const fs::path& to) override;
  bool delete_file(const fs::path& p) override;
  std::optional<std::string> read_file(const fs::path& p) override;
  bool write_file(const fs::path& p, const std::string& bytes) override;
  // The folder is checked on every call; a refusal is told on stderr once.
  tl::expected<fs::path, TempDirError> temp_dir() override;
  FileFacts file_facts(const fs::path& p) override;
  std::optional<FileIdentity> executable_identity() override;
  std::optional<std::string> read_own_file(const fs::path& p, size_t limit) override;
  std::vector<InstallRoot> install_roots() override;
  int64_t free_space_kib(const fs::path& root) override;
  int start_process(const fs::path& program, const std::vector<std::string>& args,
                    const fs::path& working_dir) override;
  bool terminate_process(int pid) override;
  std::vector<ProcessInfo> list_processes() override;
  bool process_running(int pid) override;
  [[noreturn]] void exit_process(int code) override;
  // The mark is the environment variable QUORVIX_RELAUNCHED, set in the copy's
  // environment only. The constructor reads it and removes it from this
  // process's environment (before any thread exists), so programs this launcher
  // starts later, such as a self-updated launcher, never inherit it.
  int start_marked_copy(const fs::path& program, const fs::path& working_dir) override;
  bool take_relaunch_mark() override;

  // Single instance (linux/single_instance.cpp): a POSIX shared memory block per
  // user and key, locked by its owner for as long as the owner runs; a lock file
  // in the user's temporary folder when another account holds the block's name.
  // The owner removes it when it ends normally (exit_process or destruction).
  std::optional<uint32_t> find_instance(const std::string& key) override;
  bool publish_instance(const std::string& key, uint32_t window_id) override;
  // Top-level windows of $DISPLAY (linux/window_titles.cpp).
  int count_windows_titled(const std::string& title_utf8) override;
  // Desktop entry files as shortcuts (linux/desktop_entry.cpp).
  fs::path desktop_shortcut_path(const std::string& name) override;
  std::optional<fs::path> read_shortcut_target(const fs::path& shortcut) override;
  bool write_shortcut(const fs::path& shortcut, const fs::path& target, const std::string& name) override;
  bool set_compatibility_flag(const fs::path& executable, const std::string& value) override;
  bool open_address(const std::string& url_utf8) override;
  // Loopback listeners (linux/loopback_listener.cpp): /proc/net/tcp and tcp6 against /proc/<pid>/fd.
  ListenerOwner listener_owned_by(int port, int pid) override;
  bool loopback_port_free(int port) override;

 private:
  int instance_fd_ = -1;       // the published single-instance block, open for life
  std::string instance_name_;  // its shared-memory name, or
  fs::path instance_file_;     // its lock file
  std::optional<fs::path> instance_file(const std::string& key);
  bool publish_in_file(const std::string& key, uint32_t window_id);
  void release_instance();
  bool relaunch_mark_ = false;
  std::atomic<bool> temp_dir_refusal_told_{false};
  // Every child started here is reaped as soon as it ends (an ended program is no
  // zombie until the next start) by a thread of its own that blocks in waitid;
  // the threads hold the table, so they may outlive the platform.
  struct Children {
    std::mutex mu;
    // Reaped children (one entry per child this process started): their pids may
    // belong to another process by now, so terminate_process leaves them alone.
    std::set<int> ended;
    std::vector<int> unwatched;  // running ones no thread could be made for: reaped on the next call
  };
  void watch_child(int pid);
  void reap_unwatched();
  bool has_scheme_handler(const std::string& scheme);
  int spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& working_dir,
            char* const* envp);

  LinuxPlatformOptions options_;
  std::shared_ptr<Children> children_ = std::make_shared<Children>();
};

}  // namespace quorvix

#include "platform/platform_settings.hpp"
namespace quorvix {
LinuxPlatformOptions linux_platform_options(const PlatformSettings& settings);
}  // namespace quorvix
