// quorvix-tool on Linux: a small front program. The commands that only read and
// write local files (personalise, read-config, pack, unpack) and the usage text
// run here; every other command is handed to quorvix-tool-full, the program with
// every command, installed beside this one.
//
// Why two programs: the network commands need libcurl and the database client,
// which bring some thirty shared libraries whose loading and set-up cost more
// than reading a small launcher. This program links none of them, so
// `read-config` costs about what reading the file costs. To the user it is one
// command: the hand-over replaces this process (exec), so arguments, standard
// streams, the environment and the exit code pass through unchanged.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <unistd.h>

#include "app/app_settings.hpp"
#include "local_cmds.hpp"

namespace {

constexpr const char* kFullProgram = "quorvix-tool-full";

bool is_help(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

bool is_local_command(const char* cmd) {
  for (const char* local : {"personalise", "read-config", "pack", "unpack"})
    if (std::strcmp(cmd, local) == 0) return true;
  return false;
}

// Never returns when the hand-over succeeds.
int hand_over(char** argv) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path full = (ec ? std::filesystem::path(argv[0]) : self).parent_path() / kFullProgram;
  ::execv(full.c_str(), argv);
  std::cerr << "quorvix-tool: cannot run " << full.string() << ": " << std::strerror(errno) << "\n";
  return 127;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || is_help(argv[1])) {
    (argc < 2 ? std::cerr : std::cout) << quorvix::tool::kUsage;
    return argc < 2 ? 2 : 0;
  }
  if (!is_local_command(argv[1])) return hand_over(argv);
  auto loaded = quorvix::app_settings_from_environment();
  if (!loaded) {
    std::cerr << "quorvix-tool: " << loaded.error() << "\n";
    return 1;
  }
  return quorvix::tool::run_local_command(argv[1], argc - 1, argv + 1, loaded->startup);
}
