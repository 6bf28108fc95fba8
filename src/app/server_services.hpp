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
#include "base/life_token.hpp"
#include "base/timers.hpp"
#include "catalogue/catalogue_service.hpp"
#include "net/http.hpp"
#include "net/net_settings.hpp"
#include "serverlist/list_http.hpp"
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
    // Where the login link's receive events go (the account replies).
    LoginReplySink& login_replies;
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

 private:
  // The retrieval's owner. Worker threads: what reaches a window is posted,
  // guarded by life_.
  class Lists final : public ListRetrievalOwner {
   public:
    explicit Lists(ServerServices& s) : s_(s) {}
    void fetch_started() override;
    void list_stored() override;
    void client_create_failed() override;
    ListSources refresh_sources() override;

   private:
    ServerServices& s_;
  };
  // The tree's login control: the login link.
  class TreeLogin final : public ServerLoginControl {
   public:
    explicit TreeLogin(ServerServices& s) : s_(s) {}
    void set_login_state(bool connected, bool report_failure) override;
    bool connect_login(const std::string& host, int port, std::stop_token stop) override;

   private:
    ServerServices& s_;
  };
  // The tree's host: the main window's status, the update services, the
  // catalogue's current game (one snapshot per question).
  class TreeHost final : public ServerTreeHost {
   public:
    explicit TreeHost(ServerServices& s) : s_(s) {}
    void show_status(int state) override;
    void publish_update_tasks(UpdateTaskList tasks) override;
    int game_m2() const override;
    bool before_first_selection() const override;

   private:
    ServerServices& s_;
  };

  // The login link's view (the main window's status, the message window) and
  // its receive events, relayed to the account replies.
  class Link final : public LoginLinkView, public LoginReplySink {
   public:
    explicit Link(ServerServices& s) : s_(s) {}
    void show_status(int state) override;
    void show_message(const std::string& text_gbk) override;
    void login_reply(std::string_view bytes) override;

   private:
    ServerServices& s_;
  };

  Needs n_;
  HttpClient http_;
  ClientListHttp list_http_;
  // The adapters outlive the parts that call them (destroyed after them).
  Lists lists_{*this};
  TreeLogin tree_login_{*this};
  TreeHost tree_host_{*this};
  Link link_{*this};
  // Destroyed in reverse order: the tree (and its check worker) before the link
  // and the retrieval it uses.
  std::unique_ptr<LoginLink> login_;
  std::unique_ptr<ListRetrieval> retrieval_;
  std::unique_ptr<ServerTree> tree_;
  // Guards what the retrieval's workers post; every worker is joined by the
  // destructor's body, before it ends.
  LifeToken life_;
};

}  // namespace quorvix
