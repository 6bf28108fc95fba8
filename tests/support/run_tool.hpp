#pragma once
// Runs the built quorvix-tool as an operator would, on either system: arguments as
// given (UTF-8), the settings file named by QUORVIX_SETTINGS (none when `settings`
// is empty), no input, bounded in time. The Windows build runs quorvix-tool.exe
// under the same wine session as the test program.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "support/run_program.hpp"
#include "support/test_support.hpp"

namespace quorvix::test {

// Sets (or, for "", removes) a variable of this process's environment, which the
// programs it starts inherit.
inline void set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty())
    ::unsetenv(name);
  else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline ProgramRun run_tool(const std::vector<std::string>& args, const std::filesystem::path& settings = {},
                           std::chrono::seconds limit = std::chrono::seconds(60)) {
  // The tool reads the variable once at its start, so it is set only around the run.
  set_environment("QUORVIX_SETTINGS", settings.empty() ? std::string() : path_to_utf8(settings));
  ProgramRun r = run_program(built_program("quorvix-tool"), args, "", limit);
  set_environment("QUORVIX_SETTINGS", "");
  return r;
}

// A run's exit code and everything it printed (standard output, then standard error).
struct ToolRun {
  int rc = -1;
  std::string out;
};
inline ToolRun tool_output(const std::vector<std::string>& args, const std::filesystem::path& settings = {}) {
  ProgramRun r = run_tool(args, settings);
  return {r.exit_code, r.out + r.err};
}

// A path as a tool argument (UTF-8 on every system).
inline std::string arg(const std::filesystem::path& p) {
  return path_to_utf8(p);
}

}  // namespace quorvix::test
