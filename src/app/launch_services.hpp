#pragma once
// The launch subsystem of one launcher: the game selection behind the page's
// WebCmd call, the launch pipeline behind the start button "_开始游戏" and the
// client process watch ("时钟1"), with the ports they use bound to the real
// subsystems (app/launch_wiring.hpp).
//
// Threads: construction, bind() and every member run on the UI thread.
#include <memory>

#include "app/launch_wiring.hpp"
#include "launch/game_selection.hpp"
#include "launch/launch_pipeline.hpp"
#include "launch/process_watch.hpp"

namespace quorvix {

class LaunchServices {
 public:
  // What the subsystem uses; everything must outlive it.
  struct Needs {
    Platform& platform;
    Dispatcher& dispatcher;
    TimerService& timers;
    ui::WindowSet& windows;
    ui::EventBus& events;
    ui::MessageWindow& messages;
    ui::FrontEnd* front_end;  // nullptr: none
    const std::atomic<uint32_t>& main_window_id;
    const LaunchSettings& settings;
    const std::string& launcher_dir;  // GBK, ends with its separator
    CatalogueService& catalogue;
    LocalDb& local_db;
    UpdateServices& updates;
    UpdateWindowOpener& update_window;
    ServerTree& tree;
    ListRetrieval& retrieval;
    LoginLink& login;
    const HttpClient& http;
    BoxInterface& box;
  };

  explicit LaunchServices(const Needs& needs);
  ~LaunchServices();
  LaunchServices(const LaunchServices&) = delete;
  LaunchServices& operator=(const LaunchServices&) = delete;

  // The page's game-selection call and the start button's click are handled
  // from here on. UI thread, at the main window's set-up.
  void bind();

  GameSelector& selector() { return selector_; }
  LaunchPipeline& pipeline() { return pipeline_; }
  ProcessWatch& watch() { return watch_; }

 private:
  ui::EventBus& events_;
  ui::MessageWindow& messages_;
  AppLaunchUpdateFlow flow_;  // joins its manifest worker before the HTTP client goes
  LibraryGameInterface game_interface_;
  AppLaunchView view_;
  AppLoginControl login_;
  AppLaunchInputs inputs_;
  AppSelectionLists lists_;
  AppSelectionLookups lookups_;
  ProcessWatch watch_;
  GameSelector selector_;
  LaunchPipeline pipeline_;
};

}  // namespace quorvix
