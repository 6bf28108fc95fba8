#pragma once
// What the reference libraries need of the system they run on: file names from
// the GBK texts the launcher hands over, and starting the client as a child of
// the calling process.
//  - Linux: iconv and posix_spawn; Windows programs ("MZ" images) start through a
//    runner, `wine` unless QUORVIX_WINDOWS_RUNNER names another.
//  - Windows: the project's GBK conversion (code page 936) and CreateProcessW with
//    the platform layer's quoting, so the client reads its arguments back unchanged.
// Either way a native path is a UTF-8 text with "/" separators.
#ifdef _WIN32
#include <windows.h>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "platform/windows/windows_platform.hpp"
#else
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

namespace quorvix::reference {

#ifdef _WIN32

// GBK text to a file name: converted to UTF-8 (bytes that are not GBK are taken
// as they are), and "\\" turned into "/" after the conversion, where no GBK trail
// byte can be mistaken for it.
inline std::string native_path(const char* gbk) {
  if (!gbk) return {};
  std::string out = try_gbk_to_utf8(gbk).value_or(std::string(gbk));
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

inline bool is_folder(const std::string& native) {
  std::error_code ec;
  return std::filesystem::is_directory(path_from_utf8(native), ec);
}

inline std::FILE* open_for_reading(const std::string& native) {
  return open_file(path_from_utf8(native), "rb");
}

// Starts `program` with `args` in `folder`; the process handle is held by a
// waiting thread until the child ends, so its id stays the child's meanwhile.
// The process id, or -1.
inline int start_child(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
  const std::filesystem::path exe = path_from_utf8(program).make_preferred();
  std::wstring line = windows_command_line(exe, args);
  const std::wstring dir = folder.empty() ? std::wstring() : path_from_utf8(folder).make_preferred().wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi))
    return -1;
  // Under wine a Unix program starts without a process object, the other fields
  // left stale: nothing of the record may be closed or waited on.
  if (pi.hProcess == nullptr) return -1;
  ::CloseHandle(pi.hThread);
  HANDLE process = pi.hProcess;
  std::thread([process] {
    ::WaitForSingleObject(process, INFINITE);
    ::CloseHandle(process);
  }).detach();
  return static_cast<int>(pi.dwProcessId);
}

#else

// GBK text to a file name: converted to UTF-8, and "\" read as the separator
// (after the conversion, where no GBK trail byte can be mistaken for it).
inline std::string native_path(const char* gbk) {
  if (!gbk) return {};
  std::string in(gbk), out;
  iconv_t cd = iconv_open("UTF-8", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's failure value
    out = in;
  } else {
    out.resize(in.size() * 3 + 4);
    char* src = in.data();
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
      out = in;  // not GBK: take the bytes as they are
    } else {
      out.resize(out.size() - dst_left);
    }
    iconv_close(cd);
  }
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

inline bool is_windows_image(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char head[2] = {};
  const bool mz = std::fread(head, 1, 2, f) == 2 && head[0] == 'M' && head[1] == 'Z';
  std::fclose(f);
  return mz;
}

// Starts `program` with `args` in `folder` as a child of this process; the child
// is reaped by a waiting thread when it ends. The process id, or -1.
inline int start_child(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> argv_s;
  if (is_windows_image(program)) {
    const char* runner = std::getenv("QUORVIX_WINDOWS_RUNNER");
    argv_s.emplace_back(runner && *runner ? runner : "wine");
  }
  argv_s.push_back(program);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_s.size() + 1);
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(pid);
}

inline bool is_folder(const std::string& native) {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline std::FILE* open_for_reading(const std::string& native) {
  return std::fopen(native.c_str(), "rb");
}

#endif

}  // namespace quorvix::reference
