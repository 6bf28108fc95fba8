#pragma once
// quorvix-tool release: what an operator hands out, made from a personalised
// launcher. For Windows a ZIP (the launcher as quorvix.exe, the download engine
// aria2c.exe beside it, a short player readme in Chinese); for Linux a Debian
// package that installs the launcher with a desktop entry and icon that start it.
// With a signing key the copy's ".sig" is written beside the package, for the
// launcher's self-update.

namespace quorvix {
struct AppSettings;
}

// argv[0] is "release". Returns 0 on success, 1 when a file cannot be read or
// written or the launcher is not a personalised one, 2 on a usage error.
int run_release_command(int argc, char** argv, const quorvix::AppSettings& settings);
