/*
 * Builds the login link, the list retrieval and the server tree in that order and joins them
 * through closures. When the retrieval stores a list, its signal crosses to the UI thread through
 * the dispatcher, where the tree takes the list. The tree hands the resulting update tasks back
 * here, where one mutex guards them and readers get a copy.
 */
#include "startup/server_services.hpp"

#include "base/text.hpp"
#include "serverlist/list_http.hpp"
#include "serverlist/list_transport.hpp"
#include "startup/launcher.hpp"
#include "startup/main_window.hpp"
#include "ui/texts.hpp"

namespace quorvix {

ServerServices::ServerServices(Launcher& launcher)
    : launcher_(launcher), http_(HttpConfig{launcher.settings().ca_file}, &launcher.clock()) {
  Dispatcher& dispatcher = launcher.dispatcher();
  auto status = [&launcher](int state) { show_status(launcher, state); };

  LoginLinkHooks link;
  link.dispatcher = &dispatcher;
  link.windows = &launcher.windows();
  link.show_status = status;
  link.show_message = [&launcher](const std::string& text) { launcher.show_message(text); };
  login_ = std::make_unique<LoginLink>(std::move(link));

  ListRetrievalHooks lists;
  lists.clock = &launcher.clock();
  lists.transport = list_transport_from(launcher.settings());
  lists.http = list_http_from(http_, list_fetch_limits_from(launcher.settings()));
  lists.fetch_deadline = std::chrono::milliseconds(launcher.settings().fetch_deadline_ms);
  lists.on_client_create_failed = [&launcher, &dispatcher] {
    dispatcher.post([&launcher] { launcher.show_message(ui::text(ui::Text::client_create_failed)); });
  };
  lists.on_fetch_started = [this, &dispatcher] {
    dispatcher.post([this] {
      if (tree_) tree_->show_loading();
    });
  };
  retrieval_ = std::make_unique<ListRetrieval>(std::move(lists));
  // A stored list goes to the UI thread the moment it arrives; the
  // "_处理列表数据" poll stays as the fallback that takes whatever this misses.
  retrieval_->set_on_stored([this, &dispatcher, alive = std::weak_ptr<bool>(alive_)] {
    // The weak pointer is tested before tree_, because reading tree_ goes through this, which is
    // no longer valid once alive_ has expired. The null test is needed as well: tree_ is still
    // empty when this hook is installed.
    dispatcher.post([this, alive] {
      if (alive.lock() && tree_) tree_->poll_pending_list();
    });
  });

  ServerTreeHooks tree;
  tree.dispatcher = &dispatcher;
  tree.timers = &launcher.timers();
  tree.windows = &launcher.windows();
  tree.retrieval = retrieval_.get();
  tree.show_status = status;
  tree.set_login_state = [this](bool connected, bool report) { login_->set_login_state(connected, report); };
  tree.connect_login = [this](const std::string& host, int port, std::stop_token stop) {
    login_->set_login_server(host, port);
    return login_->connect_login_server(host, port, stop);
  };
  LauncherContext& ctx = launcher.context();
  tree.game_m2 = [&ctx] {
    std::lock_guard lock(ctx.game_mutex);
    return static_cast<int>(ctx.game_m2);
  };
  tree.before_first_selection = [&ctx] {
    std::lock_guard lock(ctx.game_mutex);
    return ctx.before_first_selection;
  };
  // Both sources are copied under one lock, so a writer holding game_mutex cannot change one
  // between the two reads.
  tree.sources = [&ctx] {
    std::lock_guard lock(ctx.game_mutex);
    return ListSources{ctx.game_serverlist, ctx.game_serverlist2};
  };
  // Each call replaces the whole list; tasks from an earlier list are not kept.
  tree.publish_update_tasks = [this](UpdateTaskList tasks) {
    std::lock_guard lock(tasks_mu_);
    tasks_ = std::move(tasks);
  };
  tree_ = std::make_unique<ServerTree>(std::move(tree));
}

ServerServices::~ServerServices() {
  // The tree holds a raw pointer to the retrieval and closures that dereference login_, so it must
  // go first. tasks_mu_ and tasks_ outlive all three, which the tree's publishing closure relies
  // on.
  tree_.reset();
  retrieval_.reset();
  login_.reset();
}

void ServerServices::bind() {
  tree_->bind_events(launcher_.events());
  tree_->start_poll_timer();
}

UpdateTaskList ServerServices::update_tasks() const {
  std::lock_guard lock(tasks_mu_);
  return tasks_;
}

}  // namespace quorvix
