#pragma once
// The operating-system services the launcher uses. One interface; a Linux
// implementation now (platform/linux), room for others. Paths are std::filesystem
// paths (UTF-8 names on Linux); behaviour code converts GBK texts with gbk_path().
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvix {

namespace fs = std::filesystem;

struct InstallRoot {
  fs::path path;         // plays the role of a drive root ("D:\\")
  std::string name;      // drive-like name, e.g. "C:" for the first root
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
  virtual bool create_directory(const fs::path& p) = 0;  // one level; existing is fine
  virtual bool copy_file(const fs::path& from, const fs::path& to) = 0;  // overwrites
  virtual bool move_file(const fs::path& from, const fs::path& to) = 0;  // rename, else copy + delete
  virtual bool delete_file(const fs::path& p) = 0;
  virtual std::optional<std::string> read_file(const fs::path& p) = 0;
  virtual bool write_file(const fs::path& p, const std::string& bytes) = 0;  // atomic replace

  // The user's own temporary folder (not a shared one).
  virtual fs::path temp_dir() = 0;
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

  // Ends the process at once with this exit code.
  [[noreturn]] virtual void exit_process(int code) = 0;
};

}  // namespace quorvix
