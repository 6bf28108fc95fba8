#include "launch/game_selection.hpp"

#include <system_error>

#include "base/gbk.hpp"
#include "base/text.hpp"
#include "launch/display_settings.hpp"
#include "launch/game_folder.hpp"
#include "ui/form.hpp"
#include "ui/pictures.hpp"

namespace quorvix {
namespace {

constexpr const char* kActionButtons[] = {ui::main_controls::kRegisterButton, ui::main_controls::kRecoverPasswordButton,
                                          ui::main_controls::kChangePasswordButton, ui::main_controls::kStartButton};
constexpr const char* kHomeButton = ui::main_controls::kHomeButton;
constexpr const char* kFavouriteButton = ui::main_controls::kFavouriteButton;
constexpr const char* kGameCaption = ui::main_controls::kGameName;
constexpr int kStatusReadingList = 7;

}  // namespace

GameSelector::GameSelector(GameSelectionNeeds needs) : n_(std::move(needs)) {}

GameSelector::~GameSelector() {
  // The timer callbacks capture this, so none may remain once the object is gone.
  cancel_pending();
}

void GameSelector::after(int64_t ms, std::function<void()> fn) {
  // A timer that has fired is gone from the service: stopping its id later is harmless.
  pending_.push_back(n_.timers.start_once(ms, std::move(fn)));
}

void GameSelector::cancel_pending() {
  for (TimerId id : pending_) n_.timers.stop(id);
  pending_.clear();
}

SelectResult GameSelector::select_game(const std::array<std::string, 6>& args) {
  const std::string& folder = args[0];
  if (!is_plain_folder_name(folder)) return SelectResult::refused;
  ++generation_;
  cancel_pending();

  n_.login.disconnect_login_server();
  n_.catalogue.set_before_first_selection(false);
  n_.lists.begin_new_selection();
  for (const char* b : kActionButtons) n_.main.set_enabled(b, false);
  n_.view.show_status(kStatusReadingList);

  n_.catalogue.set_current_folder(folder);
  const auto game_dir = n_.launcher_dir / gbk_path(folder);
  load_display_settings(n_.platform, n_.main, game_dir);

  const int mode = c_atoi(args[4]);
  if (args[1] == n_.catalogue.selection()->current.id && mode == 0) {
    keep_or_refetch_list();
    return SelectResult::settings;
  }

  n_.catalogue.select_game(CurrentGame{folder, args[1], args[2], args[5], args[3], mode});
  const std::string home_id = n_.catalogue.selection()->home_game.id;
  n_.main.set_enabled(kHomeButton, args[1] != home_id);
  n_.main.set_text(kGameCaption, folder);

  if (mode < 3) {
    const bool favourite = n_.lookups.is_favourite(args[1]);
    n_.main.set_picture(kFavouriteButton, std::string(favourite ? ui::pic::kFavouriteOn : ui::pic::kFavouriteOff));
    n_.main.set_tag(kFavouriteButton, favourite ? 1 : 0);
    n_.lists.fetch_server_list();
    return SelectResult::reloaded;
  }

  n_.main.set_visible(ui::main_controls::kTreeCover, true);
  const uint64_t generation = generation_;
  after(kProgramDelayMs, [this, generation] {
    // The id is forgotten so that choosing this game again starts it again.
    n_.catalogue.forget_current_id();
    start_own_program(generation);
  });
  return SelectResult::reloaded;
}

// The same game again, without a reload. The selection has stopped every list
// worker and emptied the pending slot: a list already taken into the tree stays
// (no refetch, no flicker) and only its background refresh is started again; a
// list still on its way was lost with the stopped fetch, so the fetch starts
// again, or the tree would stay empty until another game is chosen.
void GameSelector::keep_or_refetch_list() {
  const auto s = n_.catalogue.selection();
  const CurrentGame& game = s->current;
  if (game.m2 >= 3 || (game.serverlist.empty() && game.serverlist2.empty())) return;  // no list to fetch
  if (n_.lists.list_arrived()) {
    n_.lists.resume_refresh();
    return;
  }
  n_.lists.fetch_server_list();
}

void GameSelector::start_own_program(uint64_t generation) {
  const auto current = n_.catalogue.selection()->current;
  // select_game let only a plain folder name through, and that name + ".exe" is
  // plain too (no trailing dot, the same stem).
  const auto program = n_.launcher_dir / gbk_path(current.folder) / gbk_path(current.folder + ".exe");
  if (!n_.platform.exists(program)) {
    // A cancelled window starts nothing.
    n_.updates.open_update_window([this, generation, program] { after_update_window(generation, program, false); }, {});
    return;
  }
  after_update_window(generation, program, false);
}

void GameSelector::after_update_window(uint64_t generation, const std::filesystem::path& program, bool probed) {
  if (generation != generation_) return;
  if (probed) {
    run_program(program);
    return;
  }
  const std::string url = n_.catalogue.selection()->current.data;
  auto compare = [this, generation, program](int64_t announced) {
    if (generation != generation_) return;
    std::error_code ec;
    const auto size = std::filesystem::file_size(program, ec);
    if (ec || announced != static_cast<int64_t>(size)) {
      n_.updates.open_update_window([this, generation, program] { after_update_window(generation, program, true); },
                                    {});
      return;
    }
    run_program(program);
  };
  n_.lookups.probe_content_length(url, compare);
}

void GameSelector::run_program(const std::filesystem::path& program) {
  const auto game_dir = program.parent_path();
  prepare_client_folders(n_.platform, game_dir);
  n_.platform.start_process(program, {}, game_dir);
  game_program_path_ = program;
  n_.view.minimise_main_window();
  after(kShortcutDelayMs, [this, program] { delete_desktop_shortcut_to(n_.platform, program); });
}

}  // namespace quorvix
