#pragma once
// Windows implementation of the platform services.
//  - install roots are the fixed drives ("C:/", "D:/", ...) with their letters;
//  - the temporary folder is the user's own (GetTempPathW), never a link;
//  - programs start through CreateProcessW, arguments quoted so that the C runtime
//    of the started program splits them back exactly;
//  - the single-instance block is a named file mapping, which the system removes
//    with its last handle, so a launcher that ended never leaves one behind;
//  - the desktop shortcut is a shell link ("<name>.lnk") to the program, started
//    in the program's folder and showing its icon.
#include <map>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/platform_settings.hpp"

namespace quorvix {

struct WindowsPlatformOptions {
  std::vector<fs::path> install_roots;                 // empty: the fixed drives
  std::map<std::string, int64_t> free_space_override;  // root path -> KiB
  fs::path temp_dir;                                   // empty: the user's temporary folder
  fs::path desktop_dir;                                // empty: the user's desktop folder
  // Registry key (under HKEY_LOCAL_MACHINE) of the compatibility layer's values.
  std::wstring compatibility_key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
};

class WindowsPlatform : public Platform {
 public:
  explicit WindowsPlatform(WindowsPlatformOptions options = {});
  ~WindowsPlatform() override;
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  fs::path executable_path() override;
  bool exists(const fs::path& p) override;
  bool create_directory(const fs::path& p) override;
  bool copy_file(const fs::path& from, const fs::path& to) override;
  bool move_file(const fs::path& from, const fs::path& to) override;
  bool delete_file(const fs::path& p) override;
  std::optional<std::string> read_file(const fs::path& p) override;
  bool write_file(const fs::path& p, const std::string& bytes) override;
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

  std::optional<uint32_t> find_instance(const std::string& key) override;
  bool publish_instance(const std::string& key, uint32_t window_id) override;
  fs::path desktop_shortcut_path(const std::string& name) override;
  std::optional<fs::path> read_shortcut_target(const fs::path& shortcut) override;
  bool write_shortcut(const fs::path& shortcut, const fs::path& target, const std::string& name) override;
  bool set_compatibility_flag(const fs::path& executable, const std::string& value) override;
  bool open_address(const std::string& url_utf8) override;
  // Loopback listeners (windows/loopback_listener.cpp): the TCP tables of the IP helper.
  ListenerOwner listener_owned_by(int port, int pid) override;
  bool loopback_port_free(int port) override;

 private:
  WindowsPlatformOptions options_;
  void* instance_mapping_ = nullptr;  // HANDLE of the published block, open for life
};

// The command line CreateProcessW receives for `program` and `args` (UTF-8): each
// part quoted where needed so that CommandLineToArgvW and the C runtime give the
// parts back unchanged.
std::wstring windows_command_line(const fs::path& program, const std::vector<std::string>& args);

WindowsPlatformOptions windows_platform_options(const PlatformSettings& settings);

}  // namespace quorvix
