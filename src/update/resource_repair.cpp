#include "update/resource_repair.hpp"

#include <memory>

#include "ui/texts.hpp"
#include "update/safe_names.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

// Removes everything below `dir` and then `dir`; counts what stays.
void remove_tree(const fs::path& dir, int& left, const std::stop_token& stop) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end && !stop.stop_requested(); it.increment(ec)) {
    std::error_code e;
    const auto st = it->symlink_status(e);
    if (!e && fs::is_directory(st)) {
      folders.push_back(it->path());
    } else if (!fs::remove(it->path(), e) || e) {
      ++left;
    }
  }
  if (ec) ++left;
  for (const fs::path& f : folders) remove_tree(f, left, stop);
  std::error_code e;
  if (!fs::remove(dir, e) || e) ++left;
}

}  // namespace

bool is_repairable_game_folder(std::string_view game_folder_gbk) {
  return plain_name_path(game_folder_gbk).has_value();
}

RepairOutcome delete_game_folder(const fs::path& launcher_dir, std::string_view game_folder_gbk, std::stop_token stop) {
  RepairOutcome out;
  if (game_folder_gbk.empty()) return out;
  const auto name = plain_name_path(game_folder_gbk);
  if (!name || launcher_dir.empty()) {
    out.result = RepairResult::refused;
    return out;
  }
  out.result = RepairResult::deleted;
  const fs::path folder = launcher_dir / *name;
  std::error_code ec;
  const auto st = fs::symlink_status(folder, ec);
  if (ec || !fs::exists(st)) return out;
  // A game folder that is itself a link: the link goes, its target stays.
  if (!fs::is_directory(st)) {
    if (!fs::remove(folder, ec) || ec) out.left = 1;
    return out;
  }
  remove_tree(folder, out.left, stop);
  return out;
}

void bind_resource_repair(ui::EventBus& events, ui::WindowModel& main_window, RepairBinding binding) {
  if (!binding.remove)
    binding.remove = [](const fs::path& dir, const std::string& folder, std::stop_token stop) {
      return delete_game_folder(dir, folder, std::move(stop));
    };
  // Completions posted by a worker find the handler gone once the bus is.
  auto alive = std::make_shared<bool>(true);
  events.on(ui::EventKind::click, main_window.name(), kRepairButton,
            [&main_window, b = std::move(binding), alive](const ui::Event&) {
              const std::string folder = b.game_folder ? b.game_folder() : std::string();
              if (folder.empty()) {
                b.show_message(ui::text(ui::Text::repair_no_game));
                return;
              }
              const ui::ControlState* button = main_window.control(kRepairButton);
              if (button && !button->enabled) return;  // a repair is running
              main_window.set_enabled(kRepairButton, false);
              auto done = [&main_window, show = b.show_message] {
                show(ui::text(ui::Text::repair_done));
                main_window.set_enabled(kRepairButton, true);
              };
              if (!b.worker || !b.dispatcher) {
                b.remove(b.launcher_dir, folder, {});
                done();
                return;
              }
              std::weak_ptr<bool> token = alive;
              const bool started = b.worker->start([remove = b.remove, dir = b.launcher_dir, folder,
                                                    dispatcher = b.dispatcher, token, done](std::stop_token stop) {
                remove(dir, folder, stop);
                dispatcher->post([token, done] {
                  if (token.lock()) done();
                });
              });
              if (!started) main_window.set_enabled(kRepairButton, true);
            });
}

}  // namespace quorvix
