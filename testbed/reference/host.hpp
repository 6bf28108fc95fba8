#pragma once
// What the reference libraries need of the system they run on (Linux): file
// names from the GBK texts the launcher hands over, and starting the client as a
// child of the calling process. Windows programs ("MZ" images) start through a
// runner, `wine` unless QUORVIX_WINDOWS_RUNNER names another.
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quorvix::reference {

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

}  // namespace quorvix::reference
