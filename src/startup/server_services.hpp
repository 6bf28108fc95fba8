#pragma once
// The server-list subsystem and the login link, wired to one launcher: the HTTP
// engine with the build's certificate settings, the list retrieval, the server
// tree of the main window and the login-server link, plus the process-wide update
// task list that parsed lists fill.
//
// Threads: construction, bind() and every accessor run on the UI thread; the
// parts start their own workers and post back to the launcher's dispatcher.
#include <mutex>

#include "account/login_link.hpp"
#include "net/http.hpp"
#include "serverlist/list_retrieval.hpp"
#include "serverlist/server_tree.hpp"
#include "serverlist/update_task.hpp"

namespace quorvix {

class Launcher;

class ServerServices {
 public:
  explicit ServerServices(Launcher& launcher);
  ~ServerServices();
  ServerServices(const ServerServices&) = delete;
  ServerServices& operator=(const ServerServices&) = delete;

  // Registers the tree events and starts the "_处理列表数据" poll. UI thread.
  void bind();

  const HttpClient& http() const { return http_; }
  ListRetrieval& retrieval() { return *retrieval_; }
  ServerTree& tree() { return *tree_; }
  LoginLink& login_link() { return *login_; }

  // The update tasks of the last parsed list. Any thread.
  UpdateTaskList update_tasks() const;

 private:
  Launcher& launcher_;
  // Expires with this object: closures posted from workers check it first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HttpClient http_;
  mutable std::mutex tasks_mu_;
  UpdateTaskList tasks_;
  // Destroyed in reverse order: the tree (and its check worker) before the link
  // and the retrieval it uses.
  std::unique_ptr<LoginLink> login_;
  std::unique_ptr<ListRetrieval> retrieval_;
  std::unique_ptr<ServerTree> tree_;
};

}  // namespace quorvix
