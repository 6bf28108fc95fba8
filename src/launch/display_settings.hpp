#pragma once
// The client's display settings: the window-mode box "图形按钮2" and the
// resolution list "_分辨率" of the main window, and the section "Settings" of
// the client settings file ("GameOfMir.ini") they are kept in.
//
// All functions run on the UI thread (they read or change the main window's model).
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "ui/form.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

inline constexpr const char* kWindowModeBox = ui::main_controls::kWindowModeBox;
inline constexpr const char* kResolutionList = ui::main_controls::kResolutionList;
inline constexpr const char* kClientSettingsFile = "GameOfMir.ini";
inline constexpr const char* kClientSettingsSection = "Settings";
inline constexpr int kResolutionCount = 19;

// The display choice as the controls hold it now.
struct DisplayChoice {
  int window_mode = 1;     // the box's tag: 1 windowed, 0 full screen
  int screen_mode = 2;     // the list's selected index
  std::string resolution;  // the selected text ("1024 X 768"), "" when none
};
DisplayChoice display_choice(const ui::WindowModel& main);

// Sets the box: tag 1 with the ticked picture, or tag 0 with the empty one.
void set_window_mode(ui::WindowModel& main, bool windowed);

// When `game_dir`/GameOfMir.ini exists: "WindowMode" (default "1") ticks the box
// exactly when it is "1"; "ScreenMode" (default "2") selects that index (an
// index outside the list leaves the selection as it is). Without the file the
// controls keep their state. Returns whether the file was read.
bool load_display_settings(Platform& platform, ui::WindowModel& main, const std::filesystem::path& game_dir);

// Writes "WindowMode" and "ScreenMode" of `choice` into the section "Settings" of
// `file` (other keys and sections kept; written through a temporary and renamed).
bool write_display_settings(Platform& platform, const std::filesystem::path& file, const DisplayChoice& choice);

// Sets key=value in the section "Settings" of `file` the same way.
bool write_client_setting(Platform& platform, const std::filesystem::path& file, std::string_view key,
                          std::string_view value);

}  // namespace quorvix
