#pragma once
// The testbed's core: a scenario (JSON) names the services to run; each service
// listens on loopback ports of its own choosing (or the scenario's), and the
// chosen ports are published as a "ports file". Every byte a client sends to
// an HTTP service passes a recorder first, so tests can check requests byte
// for byte. Services live in one source file each and are listed in
// services.cpp.
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "recorded_request.hpp"

namespace quorvix::testbed {

// Thread-safe log of received requests (any thread adds; tests read).
class Recorder {
 public:
  void add(RecordedRequest request);
  std::vector<RecordedRequest> requests() const;
  // Last request whose path equals `path` ("" = any).
  std::optional<RecordedRequest> last(std::string_view path = {}) const;
  size_t size() const;
  // Waits (bounded) until at least n requests are recorded.
  bool wait_for(size_t n, int timeout_ms) const;
  void clear();
  // From now on each request is also appended to `file` as one line of
  // to_json_line(), flushed at once, for a test program in another process.
  // False when the file cannot be opened.
  bool record_to(const std::filesystem::path& file);

 private:
  mutable std::mutex mu_;
  std::ofstream file_;
  mutable std::condition_variable cv_;
  std::vector<RecordedRequest> requests_;
};

// Splits a client's byte stream into HTTP requests (Content-Length or chunked bodies).
class RequestParser {
 public:
  RequestParser(Recorder* recorder, std::string service, std::string scheme)
      : recorder_(recorder), service_(std::move(service)), scheme_(std::move(scheme)) {}
  void feed(const char* data, size_t len);

 private:
  Recorder* recorder_;
  std::string service_, scheme_;
  std::string buffer_;
};

// A self-signed certificate for 127.0.0.1 and localhost, made at start.
struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
  std::filesystem::path cert_file;  // trust this file as the CA setting
};
// Makes a fresh key and certificate and writes the certificate (cert.pem) and
// key (key.pem, mode 0600) into `dir`. nullopt on failure.
std::optional<TlsIdentity> make_tls_identity(const std::filesystem::path& dir);
// A server context for the identity; nullptr on failure. Caller frees with SSL_CTX_free.
SSL_CTX* make_server_context(const TlsIdentity& identity);

// Listens on 127.0.0.1 and relays every connection to a backend port on
// 127.0.0.1, ending TLS first when a context is given. What the client sends
// is fed to the recorder before it is relayed.
class RecordingFront {
 public:
  RecordingFront() = default;
  ~RecordingFront() { stop(); }
  RecordingFront(const RecordingFront&) = delete;
  RecordingFront& operator=(const RecordingFront&) = delete;

  // port 0 = a free port. tls may be null (plain). Returns false when the port cannot be bound.
  bool start(int port, int backend_port, SSL_CTX* tls, Recorder* recorder, std::string service, std::string scheme);
  int port() const { return port_; }
  void stop();

 private:
  void accept_loop();
  void relay(int client);

  int listen_fd_ = -1;
  int port_ = 0;
  int backend_port_ = 0;
  SSL_CTX* tls_ = nullptr;
  Recorder* recorder_ = nullptr;
  std::string service_, scheme_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::list<Connection> connections_;
};

// Binds a listening TCP socket on 127.0.0.1:port (0 = free port). Returns the fd
// and stores the bound port; -1 on failure.
int listen_loopback(int port, int& bound_port);

// Everything a service may use while it starts.
struct ServiceContext {
  std::filesystem::path scenario_dir;  // relative paths in the scenario resolve here
  const TlsIdentity* tls = nullptr;    // null: no HTTPS
  Recorder* recorder = nullptr;
};

class Service {
 public:
  virtual ~Service() = default;
  // Starts on loopback with the service's part of the scenario. Ports named in
  // it are used, else free ones are chosen. Returns an error text, "" on success.
  virtual std::string start(const nlohmann::json& config, const ServiceContext& context) = 0;
  virtual void stop() = 0;
  // Chosen ports by role, e.g. {"http": 40001, "https": 40002}.
  virtual nlohmann::json ports() const = 0;
};

using ServiceFactory = std::function<std::unique_ptr<Service>()>;

// The services of a scenario, started together.
class Testbed {
 public:
  Testbed();
  ~Testbed() { stop(); }
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  // Makes a kind of service available under the scenario key `name`.
  void add_kind(const std::string& name, ServiceFactory make);

  // Starts every service whose key appears in the scenario, in scenario order.
  // work_dir holds the generated certificate. Returns an error text, "" on success.
  std::string start(const nlohmann::json& scenario, const std::filesystem::path& scenario_dir,
                    const std::filesystem::path& work_dir);
  void stop();

  // {"ca_file": "...", "<service>": {"http": port, ...}, ...}
  nlohmann::json ports() const;
  // Written through a temporary name and a rename.
  bool write_ports_file(const std::filesystem::path& file) const;

  Recorder& recorder() { return recorder_; }
  const TlsIdentity* tls() const { return tls_ ? &*tls_ : nullptr; }
  Service* service(const std::string& name) const;

 private:
  std::map<std::string, ServiceFactory> kinds_;
  std::vector<std::pair<std::string, std::unique_ptr<Service>>> running_;
  std::optional<TlsIdentity> tls_;
  Recorder recorder_;
};

// Adds every service kind this testbed offers (services.cpp).
void add_builtin_services(Testbed& testbed);

}  // namespace quorvix::testbed
