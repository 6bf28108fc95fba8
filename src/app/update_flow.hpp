#pragma once
// The update window of one launcher: the entry the launch pipeline, the game
// selection and the self-update check use to bring files up to date.
//
// open_update_window(launcher, tasks, game_folder, mode, on_closed), UI thread:
// opens "from_update" modally over the blurred main window with its own copy of
// `tasks` (a list parsed meanwhile cannot change the run), works through them on
// the update worker with the download engine, and when the window has closed
// runs `on_closed` on the UI thread with how the run ended. The shared task list
// of UpdateServices is emptied when the run is done. False (nothing happens)
// while the window is already open.
//
// A download that ends in a download error shows its message in a system message
// box, with one line under it that names the file and why it failed (the same
// line goes to the diagnostics log), opens the support page as the
// customer-service button does and ends the process with exit code 0 (FrontEnd::quit, posted before the
// window's close); a continuation that still runs (a front end that does not end
// the process) sees download_failed and must not go on. The window's cancel
// button (bound by the Launcher) stops the run: the continuation sees stopped. A launcher copy that is installed ends
// the process from the worker once the copy has taken over; one that is refused or does not take over is shown in the
// launcher's message window and the run ends as launcher_kept.
#include <functional>
#include <string>

#include "update/update_task.hpp"
#include "update/update_worker.hpp"

namespace quorvix {

class Launcher;
class UpdateServices;

// The default built-in patch step of a mode-0 client: apply_builtin_patches into
// launcher_dir/game_folder (the launcher's own "PlugIn" cleared of "*.dll"), the
// result stored in `updates` for the launch pipeline. Update worker.
// `set_status` sets the update window's status line when the block is unpacked.
// A block refused by the update settings' limits writes nothing and keeps the
// stored state; the update goes on (the reason goes to the diagnostics log).
void apply_client_patches(UpdateServices& updates, const UpdateTarget& target, const Bytes& client,
                          const UpdateHost::StatusSetter& set_status = {});

bool open_update_window(Launcher& launcher, UpdateTaskList tasks, std::string game_folder, int mode,
                        std::function<void(UpdateRunResult)> on_closed);

// The update window as a subsystem opens it (the launcher's implementation
// calls open_update_window over itself). UI thread.
class UpdateWindowOpener {
 public:
  virtual ~UpdateWindowOpener() = default;
  // `on_closed` is the completion of the window's run.
  virtual bool open(UpdateTaskList tasks, std::string game_folder, int mode,
                    std::function<void(UpdateRunResult)> on_closed) = 0;
};

}  // namespace quorvix
