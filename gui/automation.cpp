/*
 * Turns lines of JSON arriving on a connection into actions on the launcher's windows, and sends
 * one JSON line back for each. One thread accepts connections and gives each its own thread, up to
 * a limit, which splits the incoming bytes into lines and parses them. A request then crosses to
 * the UI thread as a posted call, where the handler runs while the connection's thread waits on a
 * future for the answer. The accept thread, the connection threads and the destructor share the
 * set of live connections and the stopping flag, both under mu_.
 */
#include "automation.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include <wx/app.h>

#include "app/launcher.hpp"
#include "automation_transport.hpp"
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
// Adapts the convention of the view calls, where an empty text means success, to an answer object.
json done(const std::string& error) {
  return error.empty() ? json{{"ok", true}} : fail(error);
}

// A missing key and a value that is not a text both come back as an empty string, so callers
// cannot tell them apart.
std::string str(const json& req, const char* key) {
  auto it = req.find(key);
  return it != req.end() && it->is_string() ? it->get<std::string>() : std::string();
}

constexpr auto kAnswerTimeout = std::chrono::seconds(30);

}  // namespace

json handle_automation_request(Launcher& launcher, GuiFrontEnd& fe, const json& req, const std::string& shots_dir) {
  const std::string op = str(req, "op");
  // Only an absent "window" means the main window; one that is present but not a text becomes an
  // empty name.
  const std::string window = req.contains("window") ? str(req, "window") : std::string(ui::kMainWindow);
  const std::string control = str(req, "control");
  if (op == "webcmd") {
    const auto it = req.find("args");
    if (it == req.end() || !it->is_array() || it->size() != 6) return fail("args: six texts");
    // The views point into the strings held by req, which outlives the call, so nothing is copied.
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
  // Asking for a view builds the window if it has not been shown yet; null means the name is
  // neither built nor waiting to be.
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
  if (op == "load_url") {
    const std::string url = str(req, "url");
    if (url.empty()) return fail("url: an address");
    return done(v->load_url(control.empty() ? std::string(ui::kMainBrowser) : control, url));
  }
  if (op == "set_text") return done(v->set_text(control, utf8_to_gbk(str(req, "text"))));
  if (op == "model") {
    json answer = v->model_json();
    answer["ok"] = true;
    // 0 here means the system has no id for the frame.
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
  // The folders are compared by identity on disk, not by spelling, so a relative path to the same
  // folder also matches. With shots_dir /tmp/shots, /tmp/shots/a.png may be replaced, but
  // /tmp/shots/sub/a.png has another parent and must be a new file. If the comparison fails, for
  // example because a folder is missing, the new-file rule applies.
  if (!shots_dir.empty() && target.has_filename() &&
      fs::equivalent(fs::absolute(target, ec).parent_path(), fs::path(shots_dir), ec) && !ec) {
    // Inside the shots folder: replaced through a temporary name, so a link
    // there is replaced rather than followed.
    std::error_code wec;
    return write_file_atomic(target, png, &wec) ? std::string() : "cannot write " + path + ": " + wec.message();
  }
  return write_new_file(path, png);
}

AutomationServer::AutomationServer(std::string address, Handler handler)
    : address_(std::move(address)), handler_(std::move(handler)) {}

AutomationServer::~AutomationServer() {
  remove_endpoint();
  std::unique_lock lock(mu_);
  stopping_ = true;
  if (listener_) listener_->shutdown();                    // wakes accept()
  for (AutomationConnection* c : clients_) c->shutdown();  // wakes read()
  // The accept thread may be inside admit() waiting for mu_, so joining it with the lock held
  // would deadlock. Once it is joined no connection can be added, and the wait below only has to
  // see the set run empty.
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  lock.lock();
  // A connection waits at most for one answer (kAnswerTimeout).
  ended_.wait(lock, [this] { return clients_.empty(); });
}

void AutomationServer::remove_endpoint() {
  if (listener_) listener_->remove_endpoint();
}

namespace {

// Line breaks inside texts are escaped by dump, so the one appended here is the only one and ends
// the answer. Bytes that are not valid UTF-8 are replaced instead of making dump throw.
std::string line_of(const json& answer) {
  return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

bool AutomationServer::start() {
  listener_ = open_automation_listener(address_);
  if (!listener_) return false;
  thread_ = std::thread([this] {
    while (auto client = listener_->accept()) admit(std::move(client));
  });
  return true;
}

void AutomationServer::admit(std::unique_ptr<AutomationConnection> client) {
  std::unique_lock lock(mu_);
  if (stopping_ || clients_.size() >= kMaxClients) {
    // Unlocked before writing, so that a slow peer does not hold up the threads that need mu_.
    lock.unlock();
    client->write_all(line_of(fail("refused: too many connections")));
    return;
  }
  clients_.insert(client.get());
  lock.unlock();
  std::thread([this, client = std::move(client)]() mutable {
    // The transport's check runs on the connection's own thread, so a peer that is slow to prove
    // itself does not stop others from being accepted. It already counts towards kMaxClients.
    if (const std::string refused = client->admit(); refused.empty()) {
      serve(*client);
    } else {
      client->write_all(line_of(fail("refused: " + refused)));
    }
    // Erasing and destroying under one lock keeps the destructor from calling shutdown() on a dead
    // connection. Notifying before the lock is released keeps it from leaving its wait and
    // destroying ended_ too early.
    std::lock_guard done(mu_);
    clients_.erase(client.get());
    client.reset();
    ended_.notify_all();
  }).detach();
}

void AutomationServer::serve(AutomationConnection& client) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const long n = client.read(chunk, sizeof(chunk));
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t eol;
    // One read may bring half a line or several. Complete lines are answered in order, and the
    // remainder waits for the next read.
    while ((eol = buffer.find('\n')) != std::string::npos) {
      // The buffer is then longer than the limit as well, so the check after the loop refuses the
      // line and ends the connection.
      if (eol > kMaxRequestLine) break;
      const std::string line = buffer.substr(0, eol);
      buffer.erase(0, eol + 1);
      json answer;
      json req = json::parse(line, nullptr, false);
      if (req.is_discarded() || !req.is_object()) {
        answer = fail("not a JSON object");
      } else if (str(req, "op") == "idle") {
        // Handled on this thread because ui_idle() waits for probes that the UI thread must run;
        // waiting there would block them.
        answer = ui_idle() ? json{{"ok", true}} : fail("still busy");
      } else {
        answer = run_on_ui(req);
      }
      client.write_all(line_of(answer));
    }
    // Only the unanswered rest stays buffered; a line that outgrows the limit
    // ends the connection instead of the memory.
    if (buffer.size() > kMaxRequestLine) {
      client.write_all(line_of(fail("request line longer than 1 MiB")));
      return;
    }
  }
}

json AutomationServer::run_on_ui(const json& req) {
  // Shared with the posted call, which may run after this function has timed out and returned;
  // set_value then still has a live promise. The request is captured by copy for the same reason.
  auto promise = std::make_shared<std::promise<json>>();
  auto future = promise->get_future();
  if (!wxTheApp) return fail("no application");
  wxTheApp->CallAfter([this, promise, req] {
    try {
      promise->set_value(handler_(req));
    } catch (const std::exception& e) {
      // An exception from the handler becomes an error answer here instead of escaping into the
      // event loop.
      promise->set_value(fail(e.what()));
    }
  });
  if (future.wait_for(kAnswerTimeout) != std::future_status::ready) return fail("timeout");
  return future.get();
}

bool AutomationServer::ui_idle() {
  // Idle: twice in a row, a probe finds no further event queued behind it.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  // Probe results of true, false, true, true take this through 1, 0, 1, 2. The deadline covers all
  // probes together, not each one.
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
