#pragma once
// quorvix-tool catalogue: make and check the catalogue as the launcher sees it.
//   catalogue render --games GAMES.json --out PAGE.html (--all | --ids LIST [--highlight TERM] | --search TERM)
//   catalogue read [--uid U]
//   catalogue check [--uid U] [--games GAMES.json]

namespace quorvix {
struct CatalogueSettings;
}

// argv[0] is "catalogue". Returns the process exit code: 0 on success (also a
// search that shows nothing), 1 when a file or the database could not be used,
// 2 on a usage error; check also 1 when a game will not work.
int run_catalogue_command(int argc, char** argv, const quorvix::CatalogueSettings& settings);
