#include "support/run_program.hpp"

#include <thread>

#include "base/files.hpp"
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/windows_platform.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

namespace quorvix::test {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// An inheritable handle of `file`, for the child's standard streams.
HANDLE open_inheritable(const fs::path& file, bool for_writing) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return CreateFileW(file.wstring().c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &sa,
                     for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the program with its standard streams on the three files and waits, bounded.
int run_with_files(const fs::path& program, const std::vector<std::string>& args, const fs::path& in,
                   const fs::path& out, const fs::path& err, std::chrono::seconds limit) {
  HANDLE streams[3] = {open_inheritable(in, false), open_inheritable(out, true), open_inheritable(err, true)};
  int code = -1;
  bool opened = true;
  for (HANDLE h : streams) opened = opened && h != INVALID_HANDLE_VALUE;
  if (opened) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = streams[0];
    si.hStdOutput = streams[1];
    si.hStdError = streams[2];
    PROCESS_INFORMATION pi{};
    std::wstring command_line = windows_command_line(program, args);
    // Wine starts a Unix program (the Linux peers of the Windows tests) without a
    // process object: hProcess is null and the rest of the record is left undefined.
    // Closing its hThread would close whatever handle of ours carries that number
    // (standard output, a socket, an event), so such a start is neither waited on
    // nor cleaned up.
    if (CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, nullptr, &si, &pi) &&
        pi.hProcess != nullptr) {
      const auto ms = static_cast<DWORD>(std::chrono::milliseconds(limit).count());
      if (WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0) {
        DWORD exit_code = 0;
        if (GetExitCodeProcess(pi.hProcess, &exit_code)) code = static_cast<int>(exit_code);
      } else {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
      }
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
  for (HANDLE h : streams)
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return code;
}

}  // namespace

#else

namespace {

int run_with_files(const fs::path& program, const std::vector<std::string>& args, const fs::path& in,
                   const fs::path& out, const fs::path& err, std::chrono::seconds limit) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = {program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

#endif

ProgramRun run_program(const fs::path& program, const std::vector<std::string>& args, const std::string& input,
                       std::chrono::seconds limit) {
  TempDir dir;
  const fs::path in = dir / "stdin", out = dir / "stdout", err = dir / "stderr";
  ProgramRun r;
  if (!write_file_atomic(in, input)) return r;
  r.exit_code = run_with_files(program, args, in, out, err, limit);
  r.out = read_file(out).value_or("");
  r.err = read_file(err).value_or("");
  return r;
}

}  // namespace quorvix::test
