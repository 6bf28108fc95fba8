#pragma once
// The launch subsystem of one launcher: the game selection behind the page's
// WebCmd call, the launch pipeline behind the start button "_开始游戏" and the
// client process watch ("时钟1").
//
// The update flow and the game-interface library are reached through the seams
// of launch/launch_ports.hpp. Until their subsystems are wired in
// (set_update_flow, set_game_interface), the launch runs with a pass-through
// flow: the task list is published as it stands, no manifest is fetched (the
// launch goes on as if a valid one had come), and the update window closes at
// once; without a library a mode-2 launch ends with its InitGame message.
//
// Threads: construction, bind() and every member run on the UI thread.
#include <functional>
#include <memory>

#include "base/worker.hpp"
#include "launch/game_selection.hpp"
#include "launch/launch_pipeline.hpp"
#include "launch/process_watch.hpp"

namespace quorvix {

class Launcher;

class LaunchServices {
 public:
  // `launcher` must outlive this object; only references are kept here.
  explicit LaunchServices(Launcher& launcher);
  ~LaunchServices();
  LaunchServices(const LaunchServices&) = delete;
  LaunchServices& operator=(const LaunchServices&) = delete;

  // The page's game-selection call and the start button's click are handled
  // from here on. UI thread, at the main window's set-up.
  void bind();

  // The real update flow and library, when their subsystems provide them.
  void set_update_flow(LaunchUpdateFlow* flow) { flow_ = flow; }
  void set_game_interface(std::function<GameInterface*()> get) { game_interface_ = std::move(get); }

  GameSelector& selector() { return *selector_; }
  LaunchPipeline& pipeline() { return *pipeline_; }
  ProcessWatch& watch() { return *watch_; }

 private:
  class Flow;  // forwards to flow_, or passes through

  Launcher& launcher_;
  std::unique_ptr<Flow> pass_through_;
  LaunchUpdateFlow* flow_ = nullptr;
  std::function<GameInterface*()> game_interface_;
  SupersedingWorker probe_worker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<ProcessWatch> watch_;
  std::unique_ptr<GameSelector> selector_;
  std::unique_ptr<LaunchPipeline> pipeline_;
};

}  // namespace quorvix
