#include "automation.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>

#include <wx/app.h>

#include "app/launcher.hpp"
#include "base/gbk.hpp"
#include "gui_app.hpp"

namespace quorvix::gui {

using nlohmann::json;

namespace {

json fail(const std::string& error) {
  return json{{"ok", false}, {"error", error}};
}
json done(const std::string& error) {
  return error.empty() ? json{{"ok", true}} : fail(error);
}

std::string str(const json& req, const char* key) {
  auto it = req.find(key);
  return it != req.end() && it->is_string() ? it->get<std::string>() : std::string();
}

constexpr auto kAnswerTimeout = std::chrono::seconds(30);

}  // namespace

json handle_automation_request(Launcher& launcher, GuiFrontEnd& fe, const json& req) {
  const std::string op = str(req, "op");
  const std::string window = req.contains("window") ? str(req, "window") : std::string(ui::kMainWindow);
  const std::string control = str(req, "control");
  if (op == "webcmd") {
    const auto it = req.find("args");
    if (it == req.end() || !it->is_array() || it->size() != 6) return fail("args: six texts");
    ui::WebCmdArgs args;
    for (size_t i = 0; i < 6; ++i) {
      if (!(*it)[i].is_string()) return fail("args: six texts");
      args[i] = utf8_to_gbk((*it)[i].get<std::string>());
    }
    launcher.events().webcmd(args);
    return done({});
  }
  if (op == "show_message") {
    launcher.show_message(utf8_to_gbk(str(req, "text")));
    return done({});
  }
  if (op == "tree") {
    WindowView* v = fe.view(std::string(ui::kMainWindow));
    const auto idx = req.find("index");
    if (idx == req.end() || !idx->is_number_integer()) return fail("index: a number");
    return done(v->tree_event(str(req, "event"), idx->get<int>()));
  }
  WindowView* v = fe.view(window);
  if (!v) return fail("no such window");
  if (op == "click") return done(v->click(control));
  if (op == "key") {
    const auto code = req.find("code");
    if (code == req.end() || !code->is_number_integer()) return fail("code: a number");
    return done(v->key(control, code->get<int>()));
  }
  if (op == "set_text") return done(v->set_text(control, utf8_to_gbk(str(req, "text"))));
  if (op == "model") {
    json answer = v->model_json();
    answer["ok"] = true;
    answer["native_id"] = fe.window_id(window);
    return answer;
  }
  if (op == "screenshot") {
    const std::string path = str(req, "path");
    if (path.empty()) return fail("path: a file name");
    return done(fe.screenshot(window, path) ? std::string() : "window not on screen");
  }
  if (op == "close") return done(v->close_request());
  return fail("unknown op");
}

AutomationServer::AutomationServer(std::string path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)) {}

AutomationServer::~AutomationServer() {
  remove_socket();
  if (thread_.joinable()) thread_.detach();
}

void AutomationServer::remove_socket() {
  if (listen_fd_ >= 0 && !path_.empty()) ::unlink(path_.c_str());
}

bool AutomationServer::start() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.size() >= sizeof(addr.sun_path)) {
    std::fprintf(stderr, "quorvix: automation socket path too long\n");
    return false;
  }
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  // A socket another running launcher listens on is left alone; a stale one
  // (nobody accepts) is replaced.
  if (const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); probe >= 0) {
    const bool taken = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(probe);
    if (taken) {
      std::fprintf(stderr, "quorvix: automation socket %s is in use\n", path_.c_str());
      return false;
    }
  }
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  ::unlink(path_.c_str());
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listen_fd_, 4) != 0) {
    std::perror("quorvix: automation socket");
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  thread_ = std::thread([this] {
    for (;;) {
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::thread([this, client] { serve(client); }).detach();
    }
  });
  return true;
}

void AutomationServer::serve(int client) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(client, chunk, sizeof(chunk));
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t eol;
    while ((eol = buffer.find('\n')) != std::string::npos) {
      const std::string line = buffer.substr(0, eol);
      buffer.erase(0, eol + 1);
      json answer;
      json req = json::parse(line, nullptr, false);
      if (req.is_discarded() || !req.is_object()) {
        answer = fail("not a JSON object");
      } else if (str(req, "op") == "idle") {
        answer = ui_idle() ? json{{"ok", true}} : fail("still busy");
      } else {
        answer = run_on_ui(req);
      }
      const std::string out = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
      size_t sent = 0;
      while (sent < out.size()) {
        const ssize_t w = ::write(client, out.data() + sent, out.size() - sent);
        if (w <= 0) break;
        sent += static_cast<size_t>(w);
      }
    }
  }
  ::close(client);
}

json AutomationServer::run_on_ui(const json& req) {
  auto promise = std::make_shared<std::promise<json>>();
  auto future = promise->get_future();
  if (!wxTheApp) return fail("no application");
  wxTheApp->CallAfter([this, promise, req] {
    try {
      promise->set_value(handler_(req));
    } catch (const std::exception& e) {
      promise->set_value(fail(e.what()));
    }
  });
  if (future.wait_for(kAnswerTimeout) != std::future_status::ready) return fail("timeout");
  return future.get();
}

bool AutomationServer::ui_idle() {
  // Idle: twice in a row, a probe finds no further event queued behind it.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  int quiet = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    if (!wxTheApp) return false;
    wxTheApp->CallAfter([promise] { promise->set_value(!wxTheApp->HasPendingEvents()); });
    if (future.wait_until(deadline) != std::future_status::ready) return false;
    quiet = future.get() ? quiet + 1 : 0;
    if (quiet >= 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace quorvix::gui
