/*
 * Runs a Linux program and gathers its exit code and output, directly on Linux and through a
 * helper script under wine. In the wine branch a fresh shared folder carries everything between
 * the two sides: the input goes in as a file, the appearance of `rc` ends the wait, and the output
 * files are read before the folder is removed.
 */
#include "support/linux_program.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "base/files.hpp"

namespace quorvix::test {

namespace fs = std::filesystem;

SharedDir make_shared_dir(const std::string& prefix) {
  // The counter keeps the folders of one process apart even if the random number repeats; the
  // random part makes a clash between processes unlikely.
  static std::atomic<int> counter{0};
  std::random_device random;
  SharedDir dir;
  // Short: a MariaDB socket lives in it.
  dir.unix = std::string(QUORVIX_BIN_DIR "/../") + prefix + "-" + std::to_string(random() % 1000000) + "-" +
             std::to_string(counter++);
#ifdef _WIN32
  dir.native = "Z:" + dir.unix;
#else
  dir.native = dir.unix;
#endif
  std::error_code ec;
  fs::create_directories(dir.native, ec);
  return dir;
}

#ifdef _WIN32

ProgramRun run_linux_program(const std::vector<std::string>& args, const std::string& input,
                             std::chrono::seconds limit) {
  const SharedDir dir = make_shared_dir("run");
  const fs::path native(dir.native);
  ProgramRun result;
  if (!input.empty() && !write_file_atomic(native / "in", input)) return result;
  std::vector<std::string> all{QUORVIX_SOURCE_DIR "/scripts/linux-run.sh", dir.unix};
  all.insert(all.end(), args.begin(), args.end());
  run_program("/bin/bash", all, "", limit);  // returns at once: the program runs on
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<std::string> rc;
  while (!(rc = read_file(native / "rc")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Without `rc` by the deadline the result keeps its default values.
  if (rc) {
    result.exit_code = std::atoi(rc->c_str());
    result.out = read_file(native / "out").value_or("");
    result.err = read_file(native / "err").value_or("");
  }
  std::error_code ec;
  fs::remove_all(native, ec);
  return result;
}

#else

ProgramRun run_linux_program(const std::vector<std::string>& args, const std::string& input,
                             std::chrono::seconds limit) {
  // The first element is the program, so `args` must not be empty: `begin() + 1` and `front()`
  // both need it.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  return run_program(args.front(), rest, input, limit);
}

#endif

}  // namespace quorvix::test
