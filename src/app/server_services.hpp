#pragma once
// The server-list subsystem and the login link of one launcher: the HTTP engine
// with the build's certificate settings, the list retrieval, the server tree of
// the main window and the login-server link. Parsed lists hand their update
// tasks to the update services; the list sources and the game's mode come from
// the catalogue's current selection.
//
// Threads: construction, bind() and every accessor run on the UI thread; the
// parts start their own workers and post back to the dispatcher.
#include <memory>

#include "account/login_link.hpp"
#include "app/update_services.hpp"
#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "base/timers.hpp"
#include "catalogue/catalogue_service.hpp"
#include "net/http.hpp"
#include "net/net_settings.hpp"
#include "serverlist/list_retrieval.hpp"
#include "serverlist/list_settings.hpp"
#include "serverlist/server_tree.hpp"
#include "ui/events.hpp"
#include "ui/message_window.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

class ServerServices {
 public:
  // What the subsystem uses; everything must outlive it.
  struct Needs {
    const NetSettings& net;
    const ListSettings& lists;
    Dispatcher& dispatcher;
    Clock& clock;
    TimerService& timers;
    ui::WindowSet& windows;
    ui::EventBus& events;
    ui::MessageWindow& messages;
    const CatalogueService& catalogue;
    UpdateServices& updates;
  };

  explicit ServerServices(const Needs& needs);
  ~ServerServices();
  ServerServices(const ServerServices&) = delete;
  ServerServices& operator=(const ServerServices&) = delete;

  // Registers the tree events and starts the "_处理列表数据" poll. UI thread.
  void bind();

  const HttpClient& http() const { return http_; }
  ListRetrieval& retrieval() { return *retrieval_; }
  ServerTree& tree() { return *tree_; }
  LoginLink& login_link() { return *login_; }
  // Where the login link's receive events go (the account replies, which are
  // built over the link and so after it); until then they are dropped. UI thread.
  void set_login_replies(LoginReplySink& replies) { link_adapter_.replies_ = &replies; }

 private:
  ui::EventBus& events_;
  // Expires with this object: closures posted from workers check it first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HttpClient http_;
  // Destroyed in reverse order: the tree (and its check worker) before the link
  // and the retrieval it uses.
  // The link's view (the main window's status, the message window) and its
  // receive events, relayed to the account replies.
  struct LinkAdapter final : LoginLinkView, LoginReplySink {
    LinkAdapter(ui::WindowSet& windows, ui::MessageWindow& messages) : windows_(windows), messages_(messages) {}
    void show_status(int state) override;
    void show_message(const std::string& text_gbk) override;
    void login_reply(std::string_view bytes) override;
    ui::WindowSet& windows_;
    ui::MessageWindow& messages_;
    LoginReplySink* replies_ = nullptr;
  };
  LinkAdapter link_adapter_;
  std::unique_ptr<LoginLink> login_;
  std::unique_ptr<ListRetrieval> retrieval_;
  std::unique_ptr<ServerTree> tree_;
};

}  // namespace quorvix
