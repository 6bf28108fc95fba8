#pragma once
// The catalogue load of the start-up worker: the remote read (database mode)
// or the operator's web service (web mode), the default game made current, the
// self-update check, the display settings of the default game, the catalogue
// timers and the favourite button, the first server-list fetch and the ".bak"
// clean-up. The single-instance publication and the old-copy clean-up follow
// it in the start-up worker.
//
// Threads: runs on the start-up worker; everything it changes in a window goes
// through the dispatcher. A stop request ends it between steps.
#include <stop_token>
#include <string>

namespace quorvix {

class Launcher;

void load_catalogue_at_start(Launcher& launcher, std::stop_token stop);

// The self-update check of the default game's launcher address: nothing with
// "Demo.exe" beside the launcher, an address of 10 bytes or fewer, or no
// self-update wired; otherwise the size of the file behind the address is
// compared with this executable's and a differing size above 50,000 bytes starts
// the self-update. Returns whether it was started. Start-up worker.
bool self_update_check(Launcher& launcher, const std::string& launcher_url);

}  // namespace quorvix
