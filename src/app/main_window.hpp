#pragma once
// The main window "1w7WinFrom": its set-up, the status indicator, the
// single-instance block, and the window commands that need no catalogue (close,
// minimise, drag by the background).
#include <cstdint>
#include <string>
#include <string_view>

#include "app/launcher.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

enum class SetupOutcome {
  running,  // the main window is up and the start-up worker runs
  ended,    // another launcher of the same executable was brought forward and
            // FrontEnd::quit(0) was called; do nothing more
};

// The creation handler of the main window. UI thread, once, after the front end
// has created the native windows (it asks FrontEnd::window_id for the main
// window). Steps, in order:
//   1. the secondary windows from_message, from_getpassword, from_editpassword,
//      from_reguser and from_zhuce are hidden;
//   2. "图片框2" gets 920,118 347x446 and "图片框4" the browser control's rect;
//   3. before_first_selection := true (in the catalogue's selection);
//   4. the instance key from the executable path; when a running launcher published
//      that key, FrontEnd::raise_foreign_window(its id), FrontEnd::quit(0) and
//      return ended;
//   5. caption := install_folder;
//   6. uid converting to 1 ("1", "01", ...): alternative pictures on the logo
//      "图形按钮1" ("logo_alt") and on "图片框2" ("tree_loading_alt");
//   7. the catalogue's connection settings are deciphered; db_port from the
//      settings (3306 by default); web_base := prefix + db_host;
//   8. the main window becomes visible; its native id is kept for
//      publish_instance; catalogue_opened := false;
//   9. runtime libraries and skin: on Linux the skin, TCP and database libraries
//      are linked into the program and the look is the front end's theme, so
//      nothing is written and skin_library_path stays empty;
//  10. the local database is opened (CatalogueServices::open_local_db);
//  11. the download progress of plain transfers (UpdateServices);
//  12. (runtime libraries: nothing on Linux, see 9);
//  13. the compatibility-layer value (Platform::set_compatibility_flag; a no-op
//      on Linux), failures ignored;
//  14. the desktop shortcut (ensure_desktop_shortcut), failures ignored;
//  15. the browser's events (Launcher::bind_browser);
//  16. window commands: the main window's close event and a click on "_关闭"
//      call FrontEnd::quit(0); a click on "_最小化" minimises the main window;
//      a click on "_资源修复" runs the resource repair on the update subsystem's repair worker (bind_resource_repair);
//  17. the server tree's events and list poll (ServerServices::bind); the game
//      selection and the start button (LaunchServices::bind);
//  18. navigation_pending := true; the start-up worker starts.
SetupOutcome main_window_setup(Launcher& launcher);

// Shows status state 1..8 on "_状态标识" (picture ui::status_picture(state)).
// Any other number leaves the indicator unchanged. UI thread.
void show_status(ui::WindowSet& windows, int state);

// The full executable path (GBK) with every "\\" and "/" removed; double-byte
// characters are stepped over whole, so a trail byte 0x5C stays.
std::string make_instance_key(std::string_view exe_path_gbk);

// Publishes the main window's id under the main window's instance key, so a second
// launcher of the same executable brings this one forward. Start-up worker
// thread (also callable on the UI thread). Returns false when nothing was
// published (no key, no block support, another running launcher holds it).
bool publish_instance(Launcher& launcher);

// The desktop shortcut rule: the shortcut "<install_folder>" in the user's
// desktop folder is created, or replaced, only when it is missing or does not
// start exactly `executable`. Returns true when it was (re)written.
bool ensure_desktop_shortcut(Platform& platform, const std::string& install_folder_gbk,
                             const std::filesystem::path& executable);

// Dragging a borderless window: a left press at (x, y) (window coordinates) on
// the window's background, where no visible control lies, starts a window
// move. The front end asks this on a press that reached the window itself and,
// when true, focuses the window and starts the toolkit's move.
bool is_drag_area(const ui::WindowModel& window, int x, int y);

}  // namespace quorvix
