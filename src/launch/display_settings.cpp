/*
 * Moves the window mode and resolution between the main window's controls and the client settings
 * file. Loading reads the file once and sets both controls; saving takes a DisplayChoice and
 * changes the keys in the file's text before writing it back.
 */
#include "launch/display_settings.hpp"

#include "base/profile.hpp"
#include "ui/pictures.hpp"

namespace quorvix {

DisplayChoice display_choice(const ui::WindowModel& main) {
  DisplayChoice c;
  // Without the box or the list, the defaults of DisplayChoice stay (windowed, index 2).
  if (const auto* box = main.control(kWindowModeBox)) c.window_mode = box->tag == 1 ? 1 : 0;
  if (const auto* list = main.control(kResolutionList)) {
    c.screen_mode = list->selection;
    // With nothing selected, an index such as -1 is still passed on as screen_mode, but the text
    // stays empty.
    if (list->selection >= 0 && list->selection < static_cast<int>(list->items.size()))
      c.resolution = list->items[static_cast<size_t>(list->selection)];
  }
  return c;
}

void set_window_mode(ui::WindowModel& main, bool windowed) {
  main.set_tag(kWindowModeBox, windowed ? 1 : 0);
  main.set_picture(kWindowModeBox, std::string(windowed ? ui::pic::kWindowModeOn : ui::pic::kWindowModeOff));
}

bool load_display_settings(Platform& platform, ui::WindowModel& main, const std::filesystem::path& game_dir) {
  const auto text = platform.read_file(game_dir / kClientSettingsFile);
  if (!text) return false;
  set_window_mode(main, profile_get(*text, kClientSettingsSection, "WindowMode", "1") == "1");
  const int screen = profile_get_int(*text, kClientSettingsSection, "ScreenMode", 2);
  const auto* list = main.control(kResolutionList);
  // In a list of 19 entries, 18 is the last index taken; 19 or -1 leaves the selection alone.
  if (list && screen >= 0 && screen < static_cast<int>(list->items.size())) main.set_selection(kResolutionList, screen);
  return true;
}

bool write_client_setting(Platform& platform, const std::filesystem::path& file, std::string_view key,
                          std::string_view value) {
  // A missing file counts as empty text, so the result holds just this section and key.
  const std::string before = platform.read_file(file).value_or(std::string());
  const std::string after = profile_set(before, kClientSettingsSection, key, value);
  return platform.write_file(file, after);
}

bool write_display_settings(Platform& platform, const std::filesystem::path& file, const DisplayChoice& choice) {
  std::string text = platform.read_file(file).value_or(std::string());
  // Both keys go into one text and one write, so the file is not left with only one of them
  // changed.
  text = profile_set(text, kClientSettingsSection, "WindowMode", std::to_string(choice.window_mode));
  text = profile_set(text, kClientSettingsSection, "ScreenMode", std::to_string(choice.screen_mode));
  return platform.write_file(file, text);
}

}  // namespace quorvix
