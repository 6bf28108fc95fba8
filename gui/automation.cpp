#include "automation.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>

#include <wx/app.h>

#include "app/launcher.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "gui_app.hpp"
#include "ui/webcmd.hpp"

namespace quorvix::gui {

using nlohmann::json;
namespace fs = std::filesystem;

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

json handle_automation_request(Launcher& launcher, GuiFrontEnd& fe, const json& req, const std::string& shots_dir) {
  const std::string op = str(req, "op");
  const std::string window = req.contains("window") ? str(req, "window") : std::string(ui::kMainWindow);
  const std::string control = str(req, "control");
  if (op == "webcmd") {
    const auto it = req.find("args");
    if (it == req.end() || !it->is_array() || it->size() != 6) return fail("args: six texts");
    std::array<std::string_view, 6> utf8;
    for (size_t i = 0; i < 6; ++i) {
      const std::string* text = (*it)[i].get_ptr<const std::string*>();
      if (!text) return fail("args: six texts");
      utf8[i] = *text;
    }
    // As a page's call: a call the page could not make does nothing.
    const auto args = ui::webcmd_args(utf8);
    if (!args) return fail("refused");
    launcher.events().webcmd(*args);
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
  if (op == "click_at") {
    const auto x = req.find("x"), y = req.find("y");
    if (x == req.end() || !x->is_number_integer() || y == req.end() || !y->is_number_integer())
      return fail("x, y: numbers");
    const std::string button = req.value("button", "left");
    if (button != "left" && button != "right") return fail("button: left or right");
    return done(v->click_at(control, x->get<int>(), y->get<int>(), button == "right"));
  }
  if (op == "key") {
    const auto code = req.find("code");
    if (code == req.end() || !code->is_number_integer()) return fail("code: a number");
    const auto shift = req.find("shift");
    if (shift != req.end() && !shift->is_boolean()) return fail("shift: true or false");
    return done(v->key(control, code->get<int>(), shift != req.end() && shift->get<bool>()));
  }
  if (op == "script")
    return done(v->run_script(control.empty() ? std::string(ui::kMainBrowser) : control, str(req, "js")));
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
    auto png = fe.screenshot(window);
    if (!png) return fail("window not on screen");
    return done(write_screenshot(path, *png, shots_dir));
  }
  if (op == "close") return done(v->close_request());
  return fail("unknown op");
}

std::string write_screenshot(const std::string& path, const std::string& png, const std::string& shots_dir) {
  std::error_code ec;
  const fs::path target(path);
  if (!shots_dir.empty() && target.has_filename() &&
      fs::equivalent(fs::absolute(target, ec).parent_path(), fs::path(shots_dir), ec) && !ec) {
    // Inside the shots folder: replaced through a temporary name, so a link
    // there is replaced rather than followed.
    std::error_code wec;
    return write_file_atomic(target, png, &wec) ? std::string() : "cannot write " + path + ": " + wec.message();
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST)
      return "will not replace " + path + " (only a new file, or a file in QUORVIX_AUTOMATION_SHOTS)";
    return "cannot create " + path + ": " + std::strerror(errno);
  }
  size_t written = 0;
  while (written < png.size()) {
    const ssize_t n = ::write(fd, png.data() + written, png.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == png.size() && ::close(fd) == 0;
  if (!ok) {
    if (written != png.size()) ::close(fd);
    ::unlink(path.c_str());
    return "cannot write " + path;
  }
  return {};
}

AutomationServer::AutomationServer(std::string path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)) {}

AutomationServer::~AutomationServer() {
  remove_socket();
  std::unique_lock lock(mu_);
  stopping_ = true;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
  for (int c : clients_) ::shutdown(c, SHUT_RDWR);         // wakes read()
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  lock.lock();
  // A connection waits at most for one answer (kAnswerTimeout).
  ended_.wait(lock, [this] { return clients_.empty(); });
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

void AutomationServer::remove_socket() {
  if (listen_fd_ >= 0 && !path_.empty()) ::unlink(path_.c_str());
}

namespace {

void write_all(int fd, const std::string& out) {
  size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t w = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    sent += static_cast<size_t>(w);
  }
}

std::string line_of(const json& answer) {
  return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The socket's folder: made 0700 when missing; otherwise it must be a real
// folder (not a link) of this user that nobody else may enter, so that no other
// account can reach the socket, replace it, or watch it being made.
bool private_folder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 && errno == ENOENT && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "quorvix: cannot make the automation folder %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    std::fprintf(stderr,
                 "quorvix: the automation folder %s must be a folder of yours that others cannot enter "
                 "(mode 0700); channel not opened\n",
                 dir.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool AutomationServer::start() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.empty() || path_.size() >= sizeof(addr.sun_path)) {
    std::fprintf(stderr, "quorvix: automation socket path empty or too long\n");
    return false;
  }
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  const fs::path dir = fs::path(path_).parent_path();
  if (!private_folder(dir.empty() ? fs::path(".") : dir)) return false;

  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      std::fprintf(stderr, "quorvix: %s exists and is not a socket; left alone, channel not opened\n", path_.c_str());
      return false;
    }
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
    ::unlink(path_.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::chmod(path_.c_str(), 0600) != 0 ||
      ::listen(fd, 8) != 0) {
    std::perror("quorvix: automation socket");
    ::close(fd);
    return false;
  }
  listen_fd_ = fd;
  thread_ = std::thread([this] {
    for (;;) {
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      admit(client);
    }
  });
  return true;
}

void AutomationServer::admit(int client) {
  ucred peer{};
  socklen_t len = sizeof(peer);
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
    write_all(client, line_of(fail("refused: another user")));
    ::close(client);
    return;
  }
  std::unique_lock lock(mu_);
  if (stopping_ || clients_.size() >= kMaxClients) {
    lock.unlock();
    write_all(client, line_of(fail("refused: too many connections")));
    ::close(client);
    return;
  }
  clients_.insert(client);
  lock.unlock();
  std::thread([this, client] {
    serve(client);
    std::lock_guard done(mu_);
    clients_.erase(client);
    ::close(client);
    ended_.notify_all();
  }).detach();
}

void AutomationServer::serve(int client) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(client, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t eol;
    while ((eol = buffer.find('\n')) != std::string::npos) {
      if (eol > kMaxRequestLine) break;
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
      write_all(client, line_of(answer));
    }
    // Only the unanswered rest stays buffered; a line that outgrows the limit
    // ends the connection instead of the memory.
    if (buffer.size() > kMaxRequestLine) {
      write_all(client, line_of(fail("request line longer than 1 MiB")));
      return;
    }
  }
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
