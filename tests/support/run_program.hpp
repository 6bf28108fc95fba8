#pragma once
// Runs a built program as an operator would, on either system: standard input
// from a string, standard output and error collected, bounded in time.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvix::test {

struct ProgramRun {
  int exit_code = -1;  // -1: could not start, or killed at the time limit
  std::string out;
  std::string err;
};

// A program still running after `limit` is killed, so a hanging program fails the
// test instead of stopping the run.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::string& input = "", std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace quorvix::test
