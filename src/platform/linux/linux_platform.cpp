#include "platform/linux/linux_platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include "base/files.hpp"
#include "base/system.hpp"

extern char** environ;

namespace quorvix {

namespace {

// The last part of a path written with "/" or "\\" separators.
std::string last_path_part(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A program running under the Windows runner: /proc's exe link names the
// runner's loader ("wine64", "wine64-preloader", ...), so the name the player
// knows is taken from the command line, whose first argument the runner sets to
// the program's path once it is loaded ("./Client.exe", "Z:\\g\\Client.exe").
// While the loader is still starting, the first arguments are loaders and the
// next one the program. The full name, unlike comm, is never cut at 15 bytes.
std::vector<std::string> leading_arguments(const fs::path& proc_dir, size_t count) {
  std::ifstream in(proc_dir / "cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (args.size() < count && std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

std::string runner_program_name(const fs::path& proc_dir) {
  for (const auto& a : leading_arguments(proc_dir, 3)) {
    std::string name = last_path_part(a);
    if (!name.empty() && name.rfind("wine", 0) != 0) return name;
  }
  return {};
}

// A runner that is a script ("wine" itself is one on Debian, or a wrapper that
// prepares a prefix first) runs for a while under its interpreter: the command
// line is then interpreter, runner, program. The program counts from the start,
// so the process watch never takes a starting client for an ended one.
std::string program_after_runner(const fs::path& proc_dir, const std::string& runner_name) {
  if (runner_name.empty()) return {};
  const auto args = leading_arguments(proc_dir, 3);
  for (size_t i = 0; i + 1 < args.size() && i < 2; ++i)
    if (last_path_part(args[i]) == runner_name) return last_path_part(args[i + 1]);
  return {};
}

constexpr const char* kRelaunchMark = "QUORVIX_RELAUNCHED";
}  // namespace

LinuxPlatform::LinuxPlatform(LinuxPlatformOptions options) : options_(std::move(options)) {
  if (const char* mark = std::getenv(kRelaunchMark)) {
    relaunch_mark_ = std::strcmp(mark, "1") == 0;
    ::unsetenv(kRelaunchMark);
  }
}

LinuxPlatform::~LinuxPlatform() {
  release_instance();
}

bool LinuxPlatform::take_relaunch_mark() {
  return std::exchange(relaunch_mark_, false);
}

// Only the children started here are reaped: other code may wait for its own.
void LinuxPlatform::watch_child(int pid) {
  {
    std::lock_guard lock(children_->mu);
    children_->ended.erase(pid);  // a pid handed out again
  }
  try {
    std::thread([children = children_, pid] {
      // The end is awaited without reaping, and the reap then happens under the
      // lock together with its record: terminate_process sees either our child
      // (at worst a zombie) or its record, never a pid freed meanwhile.
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
      }
      std::lock_guard lock(children->mu);
      ::waitpid(pid, nullptr, WNOHANG);
      children->ended.insert(pid);
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(children_->mu);
    children_->unwatched.push_back(pid);
  }
}

void LinuxPlatform::reap_unwatched() {
  std::lock_guard lock(children_->mu);
  std::erase_if(children_->unwatched, [this](int pid) {
    if (::waitpid(pid, nullptr, WNOHANG) == 0) return false;
    children_->ended.insert(pid);
    return true;
  });
}

fs::path LinuxPlatform::executable_path() {
  return running_program_path();
}

bool LinuxPlatform::exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool LinuxPlatform::create_directory(const fs::path& p) {
  std::error_code ec;
  fs::create_directory(p, ec);
  return !ec && fs::is_directory(p, ec);
}

bool LinuxPlatform::copy_file(const fs::path& from, const fs::path& to) {
  auto bytes = quorvix::read_file(from);
  if (!bytes) return false;
  if (!write_file_atomic(to, *bytes)) return false;
  // Keep the executable bit of programs.
  struct stat st {};
  if (::stat(from.c_str(), &st) == 0) ::chmod(to.c_str(), st.st_mode & 07777);
  return true;
}

bool LinuxPlatform::move_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  if (!copy_file(from, to)) return false;
  return delete_file(from);
}

bool LinuxPlatform::delete_file(const fs::path& p) {
  std::error_code ec;
  return fs::remove(p, ec) && !ec;
}

std::optional<std::string> LinuxPlatform::read_file(const fs::path& p) {
  return quorvix::read_file(p);
}

bool LinuxPlatform::write_file(const fs::path& p, const std::string& bytes) {
  return write_file_atomic(p, bytes);
}

namespace {

// `dir` as a folder only this account may enter: made 0700 when missing, and
// otherwise checked on the folder itself (opened without following a link), so
// another account cannot hand over a folder it made or may write into. A folder
// of ours that others may only read or enter (as "mkdir -p" leaves it) holds
// nothing they could have planted: it is narrowed to 0700 and used.
tl::expected<fs::path, TempDirError> private_folder(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return tl::unexpected(TempDirError::cannot_create);
  struct stat st {};
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (::lstat(dir.c_str(), &st) != 0) return tl::unexpected(TempDirError::cannot_create);
    if (!S_ISDIR(st.st_mode)) return tl::unexpected(TempDirError::not_a_folder);
    return tl::unexpected(st.st_uid != ::geteuid() ? TempDirError::not_owned : TempDirError::cannot_create);
  }
  tl::expected<fs::path, TempDirError> out = dir;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
    out = tl::unexpected(TempDirError::not_a_folder);
  else if (st.st_uid != ::geteuid())
    out = tl::unexpected(TempDirError::not_owned);
  else if ((st.st_mode & 022) != 0 || ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0))
    out = tl::unexpected(TempDirError::open_to_others);
  ::close(fd);
  return out;
}

}  // namespace

tl::expected<fs::path, TempDirError> LinuxPlatform::temp_dir() {
  fs::path dir = options_.temp_dir;
  if (dir.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* home = std::getenv("HOME");
    if (runtime && *runtime)
      dir = fs::path(runtime) / "quorvix";
    else if (home && *home)
      dir = fs::path(home) / ".cache" / "quorvix" / "tmp";
    else
      dir = fs::path("/tmp") / ("quorvix-" + std::to_string(getuid()));
  }
  auto checked = private_folder(dir);
  if (!checked && !temp_dir_refusal_told_.exchange(true))
    std::fprintf(stderr,
                 "quorvix: the temporary folder %s is not used (%s); old launcher copies are not cleaned up and "
                 "nothing is written there\n",
                 dir.c_str(), describe(checked.error()).c_str());
  return checked;
}

FileFacts LinuxPlatform::file_facts(const fs::path& p) {
  struct stat st {};
  FileFacts f;
  if (::lstat(p.c_str(), &st) != 0) return f;
  f.kind = S_ISLNK(st.st_mode)   ? FileKind::link
           : S_ISREG(st.st_mode) ? FileKind::regular
           : S_ISDIR(st.st_mode) ? FileKind::folder
                                 : FileKind::other;
  f.owned = st.st_uid == ::geteuid();
  f.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return f;
}

std::optional<FileIdentity> LinuxPlatform::executable_identity() {
  // The running image itself, even when its path has been renamed or removed.
  struct stat st {};
  if (::stat("/proc/self/exe", &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<std::string> LinuxPlatform::read_own_file(const fs::path& p, size_t limit) {
  // O_NONBLOCK: a FIFO planted here must not hold the open.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      static_cast<uint64_t>(st.st_size) <= limit) {
    std::string bytes(limit + 1, '\0');
    size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (got == bytes.size()) break;
    }
    if (got <= limit) {
      bytes.resize(got);
      out = std::move(bytes);
    }
  }
  ::close(fd);
  return out;
}

std::vector<InstallRoot> LinuxPlatform::install_roots() {
  std::vector<fs::path> roots = options_.install_roots;
  if (roots.empty()) {
    const char* home = std::getenv("HOME");
    roots.push_back(home && *home ? fs::path(home) : fs::path("/"));
  }
  std::vector<InstallRoot> out;
  char letter = 'C';
  for (auto& r : roots) {
    out.push_back({r, std::string(1, letter) + ":"});
    if (letter < 'Z') ++letter;
  }
  return out;
}

int64_t LinuxPlatform::free_space_kib(const fs::path& root) {
  auto it = options_.free_space_override.find(root.string());
  if (it != options_.free_space_override.end()) return it->second;
  struct statvfs st {};
  if (::statvfs(root.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize) / 1024;
}

namespace {
// The fields of /proc/<pid>/stat the platform uses; nullopt when it cannot be read.
struct ProcStat {
  std::string comm;
  char state = 0;
  int ppid = 0;
  bool ended() const { return state == 'Z' || state == 'X'; }  // not yet reaped by its parent
};
std::optional<ProcStat> read_proc_stat(const fs::path& proc_dir) {
  std::ifstream stat(proc_dir / "stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // pid (comm) state ppid ...; comm may hold spaces and parentheses.
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcStat st;
  st.comm = line.substr(open + 1, close - open - 1);
  if (std::sscanf(line.c_str() + close + 1, " %c %d", &st.state, &st.ppid) != 2) return std::nullopt;
  return st;
}

bool is_windows_image(const fs::path& program) {
  std::ifstream in(program, std::ios::binary);
  char head[2] = {};
  return in.read(head, 2) && head[0] == 'M' && head[1] == 'Z';
}
}  // namespace

int LinuxPlatform::start_process(const fs::path& program, const std::vector<std::string>& args,
                                 const fs::path& working_dir) {
  return spawn(program, args, working_dir, environ);
}

int LinuxPlatform::start_marked_copy(const fs::path& program, const fs::path& working_dir) {
  std::vector<std::string> env_s;
  size_t count = 0;
  while (environ[count]) ++count;
  env_s.reserve(count + 1);
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kRelaunchMark, std::strlen(kRelaunchMark)) != 0 || (*e)[std::strlen(kRelaunchMark)] != '=')
      env_s.emplace_back(*e);
  env_s.push_back(std::string(kRelaunchMark) + "=1");
  std::vector<char*> envp;
  envp.reserve(env_s.size() + 1);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  return spawn(program, {}, working_dir, envp.data());
}

int LinuxPlatform::spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& working_dir,
                         char* const* envp) {
  std::vector<std::string> argv_s;
  if (is_windows_image(program)) argv_s.push_back(options_.windows_runner);
  argv_s.push_back(program.string());
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_s.size() + 1);
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child gets its own session so it outlives this process cleanly.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  reap_unwatched();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return 0;
  watch_child(static_cast<int>(pid));
  return static_cast<int>(pid);
}

bool LinuxPlatform::has_scheme_handler(const std::string& scheme) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string query = options_.handler_query, verb = "query", what = "default", type = "x-scheme-handler/" + scheme;
  char* argv[] = {query.data(), verb.data(), what.data(), type.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.handler_query_timeout_ms);
  if (rc == 0) {
    // Read until the query ends its output, at most 4 KiB, within the time limit.
    char buf[512];
    while (answer.size() < 4096) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(out[0]);
  if (rc != 0) return false;
  // The end of its output comes just before its end: wait for that within the
  // same time limit.
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    ::poll(nullptr, 0, 5);
  if (ended == 0) {
    ::kill(pid, SIGKILL);  // still running after its time: no answer
    ::waitpid(pid, &status, 0);
    return false;
  }
  return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         answer.find_first_not_of(" \t\r\n") != std::string::npos;
}

bool LinuxPlatform::open_address(const std::string& url_utf8) {
  const std::optional<std::string> scheme = openable_address_scheme(url_utf8);
  if (!scheme) return false;
  // xdg-open falls back to a browser for a scheme nobody handles: ask first.
  if (!is_web_scheme(*scheme) && !has_scheme_handler(*scheme)) return false;
  return spawn(options_.address_opener, {url_utf8}, {}, environ) > 0;
}

bool LinuxPlatform::process_running(int pid) {
  if (pid <= 0) return false;
  reap_unwatched();
  {
    std::lock_guard lock(children_->mu);
    if (children_->ended.contains(pid)) return false;  // a child of ours that has ended
  }
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A child that has ended but is not collected yet is a zombie, not a running program.
  const std::optional<ProcStat> st = read_proc_stat(fs::path("/proc") / std::to_string(pid));
  return !st || !st->ended();
}

bool LinuxPlatform::terminate_process(int pid) {
  bool ok = false;
  {
    std::lock_guard lock(children_->mu);
    // A child of ours that has ended is not ended again.
    ok = pid > 0 && !children_->ended.contains(pid) && ::kill(pid, SIGKILL) == 0;
  }
  reap_unwatched();
  return ok;
}

std::vector<ProcessInfo> LinuxPlatform::list_processes() {
  reap_unwatched();
  const std::string runner_name = last_path_part(options_.windows_runner);
  std::vector<ProcessInfo> out;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<ProcStat> st = read_proc_stat(entry.path());
    if (!st || st->ended()) continue;
    ProcessInfo p;
    p.pid = std::atoi(name.c_str());
    p.parent_pid = st->ppid;
    fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    p.exe_name = ec ? st->comm : exe.filename().string();
    if (!ec && p.exe_name.rfind("wine", 0) == 0) {
      if (std::string shown = runner_program_name(entry.path()); !shown.empty()) p.exe_name = std::move(shown);
    } else if (!ec) {
      if (std::string shown = program_after_runner(entry.path(), runner_name); !shown.empty())
        p.exe_name = std::move(shown);
    }
    out.push_back(std::move(p));
  }
  return out;
}

void LinuxPlatform::exit_process(int code) {
  release_instance();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace quorvix

namespace quorvix {
LinuxPlatformOptions linux_platform_options(const PlatformSettings& settings) {
  LinuxPlatformOptions o;
  for (auto& r : settings.install_roots) o.install_roots.emplace_back(r);
  o.free_space_override = settings.free_space_override;
  o.temp_dir = settings.temp_dir;
  o.windows_runner = settings.windows_runner;
  if (!settings.address_opener.empty()) o.address_opener = settings.address_opener;
  if (!settings.handler_query.empty()) o.handler_query = settings.handler_query;
  return o;
}
}  // namespace quorvix
