/*
 * Runs a loopback TCP login server that cuts incoming bytes into frames, records them and answers
 * them from an optional account store, and wraps it as a scenario service. Sessions live on the io
 * thread; callers on other threads read the shared counters and frames under a mutex, wait on a
 * condition variable, or hand socket work to the io thread and wait for it. An observer hears of
 * opened and closed connections and of frames. The scenario part sets store and observer before
 * starting, then follows a control file on a thread of its own.
 */
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include "login_service.hpp"

#include <asio.hpp>

#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include "library_peer.hpp"
#include "login_accounts.hpp"
#include "loopback_loop.hpp"

namespace quorvix::testbed {

using asio::ip::tcp;

struct LoginService::Impl : LoopbackLoop {
  // mu guards frames, partial, accepted, open and store. cv is signalled when frames are processed
  // or the number of open connections changes.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::vector<std::string> frames;
  std::string partial;
  int accepted = 0;
  int open = 0;
  std::shared_ptr<AccountStore> store;
  Observer observer;  // set before the io thread starts, read-only after

  // Call it without holding mu, because the observer may call accessors that lock it.
  void tell(const std::string& event, const std::string& bytes = {}) const {
    if (observer) observer(event, bytes);
  }

  struct Session : std::enable_shared_from_this<Session> {
    Impl* owner;
    tcp::socket socket;
    std::array<char, 4096> in{};
    std::string buffer;
    bool closed = false;
    Session(Impl* o, tcp::socket s) : owner(o), socket(std::move(s)) {}

    void read() {
      auto self = shared_from_this();
      socket.async_read_some(asio::buffer(in), [self](const asio::error_code& ec, size_t n) {
        if (ec) {
          self->close();
          return;
        }
        self->buffer.append(self->in.data(), n);
        std::vector<std::string> answers, received;
        {
          std::lock_guard lock(self->owner->mu);
          // Handles each complete frame in the buffer and leaves an unfinished tail for the next
          // read. "xx#1abc!#2d" yields the frame "#1abc!" and keeps "#2d".
          for (size_t end; (end = self->buffer.find('!')) != std::string::npos;) {
            size_t start = self->buffer.find('#');
            // A "!" with no "#" before it ends no frame; the bytes up to it are just dropped by
            // the erase below.
            if (start != std::string::npos && start < end) {
              std::string frame = self->buffer.substr(start, end - start + 1);
              // A reference library's request first: its marks ("*", "$") never
              // start a mode-0 payload, whose characters are all 6-bit ones.
              if (self->owner->store) {
                if (auto q = parse_library_frame(frame))
                  answers.push_back(self->owner->store->answer_library(*q));
                else if (auto a = self->owner->store->answer(frame))
                  answers.push_back(std::move(*a));
              }
              received.push_back(frame);
              self->owner->frames.push_back(std::move(frame));
            }
            self->buffer.erase(0, end + 1);
          }
          // One value serves all connections: it shows the tail of whichever one read last.
          self->owner->partial = self->buffer;
          // Waiters can wake before the observer is told and the answers are written, both of
          // which happen after the lock is released.
          self->owner->cv.notify_all();
        }
        for (const std::string& f : received) self->owner->tell("frame", f);
        for (const std::string& a : answers) {
          asio::error_code wec;
          asio::write(self->socket, asio::buffer(a), wec);  // one reply per event, as the launcher reads them
        }
        // The next read starts only after the answers have gone out, so replies keep the order of
        // their requests.
        self->read();
      });
    }

    void close() {
      // Closing the socket makes the pending read fail, and its handler calls close() again. The
      // flag stops that second call from lowering the open count twice.
      if (closed) return;
      closed = true;
      asio::error_code ec;
      socket.shutdown(tcp::socket::shutdown_both, ec);
      socket.close(ec);
      {
        std::lock_guard lock(owner->mu);
        --owner->open;
        owner->cv.notify_all();
      }
      owner->tell("close");
    }
  };
  // Weak pointers, so the list does not keep a finished session alive; its entry simply fails to
  // lock.
  std::list<std::weak_ptr<Session>> sessions;  // io thread only

  void accept() {
    acceptor.async_accept([this](const asio::error_code& ec, tcp::socket s) {
      if (ec) return;
      auto session = std::make_shared<Session>(this, std::move(s));
      {
        std::lock_guard lock(mu);
        ++accepted;
        // Counted before the first read is started, so the matching decrement in close() cannot
        // come first.
        ++open;
        cv.notify_all();
      }
      tell("open");
      sessions.push_back(session);
      session->read();
      accept();
    });
  }

  // For callers on other threads: on the io thread it would wait for work queued behind itself.
  // The wait ends after five seconds at the latest.
  template <class Fn>
  void on_io(Fn fn) {
    // Runs fn on the io thread and waits for it.
    std::promise<void> done;
    auto f = done.get_future();
    asio::post(io, [&] {
      fn();
      done.set_value();
    });
    f.wait_for(std::chrono::seconds(5));
  }
};

LoginService::LoginService() : impl_(std::make_unique<Impl>()) {}
LoginService::~LoginService() {
  stop();
}

bool LoginService::start(uint16_t port) {
  if (!impl_->listen(port)) return false;
  impl_->accept();
  impl_->run();
  return true;
}

void LoginService::stop() {
  if (!impl_->running()) return;
  // Sockets are closed on the io thread, where their handlers run. The failed accept and reads
  // then end without starting new ones, and each open session still reports its close to the
  // observer before the join.
  impl_->on_io([this] {
    asio::error_code ec;
    impl_->acceptor.close(ec);
    for (auto& w : impl_->sessions)
      if (auto s = w.lock()) s->close();
  });
  impl_->join();
}

uint16_t LoginService::port() const {
  return impl_->port;
}

int LoginService::accepted() const {
  std::lock_guard lock(impl_->mu);
  return impl_->accepted;
}

int LoginService::open_connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->open;
}

std::vector<std::string> LoginService::frames() const {
  std::lock_guard lock(impl_->mu);
  return impl_->frames;
}

std::string LoginService::partial() const {
  std::lock_guard lock(impl_->mu);
  return impl_->partial;
}

// Writes to the connections one after another; an error on one does not keep the bytes from the
// rest.
void LoginService::send_all(const std::string& bytes) {
  impl_->on_io([this, bytes] {
    for (auto& w : impl_->sessions)
      if (auto s = w.lock(); s && !s->closed) {
        asio::error_code ec;
        asio::write(s->socket, asio::buffer(bytes), ec);
      }
  });
}

void LoginService::close_all() {
  impl_->on_io([this] {
    for (auto& w : impl_->sessions)
      if (auto s = w.lock()) s->close();
  });
}

// May be called while the server runs: the store is looked up for each frame under the same lock,
// so the next frame uses the new one.
void LoginService::set_accounts(std::shared_ptr<AccountStore> store) {
  std::lock_guard lock(impl_->mu);
  impl_->store = std::move(store);
}

// Takes no lock, so it must come before start(); the io thread reads the observer without one too.
void LoginService::set_observer(Observer observer) {
  impl_->observer = std::move(observer);
}

// Counts the frames of all connections since the service was created, and returns true at once
// when n have already arrived. False means the time ran out.
bool LoginService::wait_for_frames(size_t n, int timeout_ms) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return impl_->frames.size() >= n; });
}

// Needs exactly n: with two connections open and n = 1 it waits until one closes.
bool LoginService::wait_for_open(int n, int timeout_ms) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return impl_->open == n; });
}

}  // namespace quorvix::testbed

// ---- scenario service --------------------------------------------------------
#include <fstream>

#include "base/text.hpp"
#include "core.hpp"

namespace quorvix::testbed {

namespace {

class LoginScenarioService final : public Service {
 public:
  std::string start(const nlohmann::json& config, const ServiceContext& context) override {
    try {
      if (config.is_object() && (config.contains("accounts") || config.contains("banned")))
        service_.set_accounts(std::make_shared<AccountStore>(config));
      recorder_ = context.recorder;
      if (recorder_)
        service_.set_observer([this](const std::string& event, const std::string& bytes) { record(event, bytes); });
      if (!service_.start(static_cast<uint16_t>(config.value("port", 0)))) return "login: cannot listen";
      if (config.is_object() && config.contains("control")) {
        // The path is copied into the thread's function, since the context is only borrowed for
        // this call.
        std::filesystem::path file = context.scenario_dir / config.at("control").get<std::string>();
        control_ = std::jthread([this, file](std::stop_token st) { follow(file, st); });
      }
    } catch (const std::exception& e) {
      return std::string("login: ") + e.what();
    }
    return {};
  }
  // The control thread ends first, so it cannot send or close through a service that has already
  // stopped.
  void stop() override {
    if (control_.joinable()) {
      control_.request_stop();
      control_.join();
    }
    service_.stop();
  }
  nlohmann::json ports() const override { return {{"tcp", service_.port()}}; }

 private:
  // Runs on the io thread for connection events and on the control thread for "done" entries.
  void record(const std::string& event, const std::string& bytes) {
    if (!recorder_) return;
    RecordedRequest r;
    r.service = "login";
    r.scheme = "tcp";
    r.request_line = event;
    r.raw_head = event + "\r\n\r\n";  // what the record file carries the event in
    r.body = bytes;
    recorder_->add(std::move(r));
  }

  // Carries out each whole line appended to `file` (a test in another process
  // writes it), in order, until stopped.
  void follow(const std::filesystem::path& file, const std::stop_token& st) {
    // Offset just past the last line carried out. With "close\nsen" in the file, "close" runs,
    // done becomes 6, and "sen" waits for its newline.
    size_t done = 0;
    while (!st.stop_requested()) {
      // The file is opened afresh on each pass, so it may appear after the service starts; until
      // then the text is empty and nothing happens.
      std::ifstream in(file, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      for (size_t end; text.size() > done && (end = text.find('\n', done)) != std::string::npos; done = end + 1) {
        const std::string line = text.substr(done, end - done);
        std::string bytes;
        if (line == "close")
          service_.close_all();
        else if (line.starts_with("send ") && from_hex(line.substr(5), bytes))
          service_.send_all(bytes);
        // Recorded after the action has returned, so a test can wait for this entry. Lines that
        // match no command are recorded too.
        record("done", line);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  LoginService service_;
  Recorder* recorder_ = nullptr;
  // Declared last, so it is destroyed first: its destructor requests the stop and joins while
  // service_ and recorder_, which the thread uses, still exist.
  std::jthread control_;
};

}  // namespace

std::unique_ptr<Service> make_login_service() {
  return std::make_unique<LoginScenarioService>();
}

}  // namespace quorvix::testbed
