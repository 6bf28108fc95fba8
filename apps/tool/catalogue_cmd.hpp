#pragma once
// quorvix-tool catalogue: make and check the catalogue as the launcher sees it.
//   catalogue render --games GAMES.json --out PAGE.html (--all | --ids LIST [--highlight TERM] | --search TERM)
//   catalogue read [--uid U]

namespace quorvix {
struct BuildSettings;
}

// argv[0] is "catalogue". Returns the process exit code: 0 on success (also a
// search that shows nothing), 1 when a file or the database could not be used,
// 2 on a usage error.
int run_catalogue_command(int argc, char** argv, const quorvix::BuildSettings& settings);
