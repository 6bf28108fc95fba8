#pragma once
// Runs a Linux program (the testbed's and the MariaDB server's scripts) to its end
// from a test program of either build. The Windows build under wine starts it
// through scripts/linux-run.sh, since wine neither waits for a Linux program nor
// learns its exit code; the wait for the exit code is bounded by `limit`.
#include <chrono>
#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace quorvix::test {

ProgramRun run_linux_program(const std::vector<std::string>& args, const std::string& input = "",
                             std::chrono::seconds limit = std::chrono::seconds(30));

// A fresh folder in the build tree, a path both sides can name: `unix` for the
// Linux programs, `native` for this one (wine shows the Unix root as drive Z:).
struct SharedDir {
  std::string unix;
  std::string native;
};
SharedDir make_shared_dir(const std::string& prefix);

}  // namespace quorvix::test
