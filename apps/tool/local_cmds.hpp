#pragma once
// The quorvix-tool commands that read and write local files only: they run in
// the small front program without the network libraries (see light_main.cpp).
#include "startup/startup_settings.hpp"

namespace quorvix::tool {

// The tool's usage text, every command.
extern const char* const kUsage;

// True when any argument asks for help.
bool wants_help(int argc, char** argv);

// argv[0] is the command's name. Each returns the exit code.
int personalise(int argc, char** argv, const StartupSettings& settings);
int read_config(int argc, char** argv, const StartupSettings& settings);
int pack_or_unpack(int argc, char** argv, bool pack);

// Runs a command of this file, or returns -1 when `cmd` is none of them.
int run_local_command(const char* cmd, int argc, char** argv, const StartupSettings& settings);

}  // namespace quorvix::tool
