/*
 * Runs the services named in a JSON scenario and records the requests clients send them.
 * Testbed::start makes one TLS identity, then builds and starts a service per scenario key through
 * its registered factory, stopping the earlier ones on the first error. A RecordingFront gives
 * every accepted client a relay thread, which feeds client bytes to a RequestParser before
 * forwarding them, so a complete request reaches the Recorder before its last bytes reach the
 * backend. Relay threads share the Recorder under its mutex. Fronts hold plain pointers to the
 * Recorder and SSL_CTX, so both must outlive them.
 */
#include "core.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace quorvix::testbed {
namespace {

bool iequal(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal takes its length from a alone and would read past
  // a shorter b. The casts matter too: tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool send_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    // send may accept part of the data, so the loop advances by n until nothing is left.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool write_text_file(const std::filesystem::path& file, const std::string& text, bool secret) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  // The mode is given at creation, before any byte is written, and the rename below keeps it.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close stands first in the condition so that the descriptor is released even after a failed
  // write.
  ok = ::close(fd) == 0 && ok;
  // The temporary name lies in the same directory, so the rename swaps the file in one step and a
  // reader sees the old text or the whole new one.
  if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

// --- Recorder ---------------------------------------------------------------

void Recorder::add(RecordedRequest request) {
  {
    std::lock_guard lock(mu_);
    // Written under the same lock as the push, so the file's lines keep the order of requests_. It
    // must precede the move below, which empties the request.
    if (file_.is_open()) file_ << to_json_line(request) << '\n' << std::flush;
    requests_.push_back(std::move(request));
  }
  // Notified after the lock is released, so a woken waiter does not block at once on the mutex.
  cv_.notify_all();
}

std::vector<RecordedRequest> Recorder::requests() const {
  std::lock_guard lock(mu_);
  // Returns a copy, which the caller can walk while relay threads go on adding.
  return requests_;
}

std::optional<RecordedRequest> Recorder::last(std::string_view path) const {
  std::lock_guard lock(mu_);
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
    if (path.empty() || it->path() == path) return *it;
  return std::nullopt;
}

size_t Recorder::size() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

bool Recorder::wait_for(size_t n, int timeout_ms) const {
  std::unique_lock lock(mu_);
  // The predicate is tested before waiting, so an already reached count returns true at once; a
  // timeout returns whether the count is met by then.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= n; });
}

bool Recorder::record_to(const std::filesystem::path& file) {
  std::lock_guard lock(mu_);
  // Append mode keeps lines from earlier runs. Requests recorded before this call are not written.
  file_.open(file, std::ios::binary | std::ios::app);
  return file_.is_open();
}

void Recorder::clear() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

// --- RequestParser ----------------------------------------------------------

void RequestParser::feed(const char* data, size_t len) {
  // Bytes may arrive split anywhere or hold several requests. An early return leaves the
  // unfinished request in buffer_, to be parsed again from its start on the next feed; the loop
  // takes out as many complete ones as are there.
  buffer_.append(data, len);
  while (true) {
    size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return;
    RecordedRequest r;
    r.service = service_;
    r.scheme = scheme_;
    r.raw_head = buffer_.substr(0, end + 4);
    size_t line_end = buffer_.find("\r\n");
    r.request_line = buffer_.substr(0, line_end);
    // The last header's line break is the one found at end, so the loop stops after it. For "GET /
    // HTTP/1.1", "Host: a" and a blank line, line_end is 14, pos starts at 16, end is 23 and the
    // body starts at 27.
    for (size_t pos = line_end + 2; pos < end;) {
      size_t next = buffer_.find("\r\n", pos);
      r.headers.push_back(buffer_.substr(pos, next - pos));
      pos = next + 2;
    }
    size_t body_at = end + 4;
    if (iequal(r.header("Transfer-Encoding"), "chunked")) {
      // Decode chunks; wait for the terminating zero chunk.
      size_t pos = body_at;
      std::string body;
      while (true) {
        size_t le = buffer_.find("\r\n", pos);
        if (le == std::string::npos) return;
        // strtoul stops at the first character that is not a hex digit, so a chunk extension is
        // ignored: "1a;x" gives 26.
        size_t size = std::strtoul(buffer_.substr(pos, le - pos).c_str(), nullptr, 16);
        if (size == 0) {
          // No trailers are expected: the zero chunk ends with one blank line.
          if (buffer_.size() < le + 4) return;
          pos = le + 4;
          break;
        }
        // The two 2s are the line breaks after the size and after the data. For a chunk "5",
        // "hello" starting at 0, le is 1, the data starts at 3 and the next chunk at 10.
        if (buffer_.size() < le + 2 + size + 2) return;
        body.append(buffer_, le + 2, size);
        pos = le + 2 + size + 2;
      }
      r.body = std::move(body);
      buffer_.erase(0, std::min(pos, buffer_.size()));
    } else {
      // An empty value converts to 0, so such a request is complete at its blank line.
      size_t length = std::strtoul(r.header("Content-Length").c_str(), nullptr, 10);
      if (buffer_.size() < body_at + length) return;
      r.body = buffer_.substr(body_at, length);
      buffer_.erase(0, body_at + length);
    }
    recorder_->add(std::move(r));
  }
}

// --- TLS identity -----------------------------------------------------------

std::optional<TlsIdentity> make_tls_identity(const std::filesystem::path& dir) {
  // The do-while(false) lets every failure after this point break to the shared frees at the end.
  // result is filled last, once both files are written.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) return std::nullopt;
  X509* cert = X509_new();
  std::optional<TlsIdentity> result;
  do {
    if (!cert) break;
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(serial), sizeof serial);
    // Clearing the top bit keeps the serial below 2^127, so it encodes as a positive number in at
    // most 16 bytes.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Starting a day in the past tolerates a client clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 90L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("quorvix testbed"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is its own subject and issuer here. The "hash" key identifier is computed
    // from the subject's public key, so the key must already be set.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    bool ok = true;
    // The alternative names are what clients match the host against; the CA flag and keyCertSign
    // let the same certificate serve as its own trust anchor.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                              std::pair{NID_subject_key_identifier, "hash"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      // X509_add_ext stores a copy, so ext is freed in every round; freeing null is harmless.
      if (!ext || !X509_add_ext(cert, ext, -1)) ok = false;
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (!ok || !X509_sign(cert, key, EVP_sha256())) break;
    // Returns an empty string on failure, which is tested before the files are written. The data
    // pointer belongs to the BIO, so the text is copied before the free.
    auto pem = [](auto writer) {
      BIO* bio = BIO_new(BIO_s_mem());
      std::string out;
      if (bio && writer(bio)) {
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        out.assign(data, static_cast<size_t>(n));
      }
      BIO_free(bio);
      return out;
    };
    TlsIdentity id;
    id.cert_pem = pem([&](BIO* b) { return PEM_write_bio_X509(b, cert) == 1; });
    id.key_pem =
        pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    id.cert_file = dir / "cert.pem";
    if (id.cert_pem.empty() || id.key_pem.empty() || !write_text_file(id.cert_file, id.cert_pem, false) ||
        !write_text_file(dir / "key.pem", id.key_pem, true))
      break;
    result = std::move(id);
  } while (false);
  X509_free(cert);
  EVP_PKEY_free(key);
  return result;
}

SSL_CTX* make_server_context(const TlsIdentity& identity) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return nullptr;
  BIO* cb = BIO_new_mem_buf(identity.cert_pem.data(), static_cast<int>(identity.cert_pem.size()));
  BIO* kb = BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size()));
  X509* cert = cb ? PEM_read_bio_X509(cb, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = kb ? PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr) : nullptr;
  // The context takes its own references to both objects, so the local ones are freed whether or
  // not this succeeds.
  bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cb);
  BIO_free(kb);
  if (!ok) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// --- RecordingFront ---------------------------------------------------------

int listen_loopback(int port, int& bound_port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // SO_REUSEADDR lets a fixed port be bound again soon after a previous run, while old connections
  // are still in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  // getsockname has overwritten addr with the real address, so a requested port 0 becomes the port
  // the system chose.
  bound_port = ntohs(addr.sin_port);
  return fd;
}

bool RecordingFront::start(int port, int backend_port, SSL_CTX* tls, Recorder* recorder, std::string service,
                           std::string scheme) {
  listen_fd_ = listen_loopback(port, port_);
  if (listen_fd_ < 0) return false;
  // These fields are set before the acceptor thread exists. It and its relays read them without a
  // lock, so they must stay unchanged while the front runs.
  backend_port_ = backend_port;
  tls_ = tls;
  recorder_ = recorder;
  service_ = std::move(service);
  scheme_ = std::move(scheme);
  stopping_ = false;
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

void RecordingFront::stop() {
  if (listen_fd_ < 0) return;
  stopping_ = true;
  // The acceptor is joined before its socket is closed and before connections_ is taken, so no
  // connection can be added afterwards.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  listen_fd_ = -1;
  std::list<Connection> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(connections_);
  }
  for (Connection& c : threads) c.thread.join();
}

void RecordingFront::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 100 ms limit bounds how long stop() waits for this loop to notice stopping_.
    if (::poll(&p, 1, 100) <= 0) continue;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Finished threads are collected when a new client arrives; the rest wait for stop(). The
      // flag is set after relay returns, so this join is brief.
      if (it->done->load()) {
        it->thread.join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, client, done] {
                              relay(client);
                              done->store(true);
                            }),
                            done});
  }
}

void RecordingFront::relay(int client) {
  // A client that hangs up mid-response must not end the process (TLS writes
  // cannot ask for MSG_NOSIGNAL): keep SIGPIPE pending on this thread instead.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(backend_port_));
  SSL* ssl = nullptr;
  // Thirty seconds bounds a blocking read or write on the client, including the TLS handshake.
  timeval tv{30, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  bool ok = backend >= 0 && ::connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (ok && tls_) {
    ssl = SSL_new(tls_);
    ok = ssl && SSL_set_fd(ssl, client) == 1 && SSL_accept(ssl) == 1;
  }
  RequestParser parser(recorder_, service_, scheme_);
  std::vector<char> buf(size_t{256} * 1024);
  while (ok && !stopping_) {
    pollfd p[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
    // Bytes OpenSSL has already decrypted are invisible to poll, so they are checked first. When
    // poll is skipped, revents stay 0 and the backend waits for the next round.
    bool client_ready = ssl && SSL_pending(ssl) > 0;
    if (!client_ready && ::poll(p, 2, 100) <= 0) continue;
    if (client_ready || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n =
          ssl ? SSL_read(ssl, buf.data(), static_cast<int>(buf.size())) : ::recv(client, buf.data(), buf.size(), 0);
      if (n <= 0) {
        if (ssl) {
          int err = SSL_get_error(ssl, static_cast<int>(n));
          if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) continue;
        } else if (n < 0 && errno == EINTR) {
          continue;
        }
        break;  // the client is gone: drop the exchange
      }
      // Recording precedes forwarding, so a test that has its response finds the request already
      // recorded.
      parser.feed(buf.data(), static_cast<size_t>(n));
      if (!send_all(backend, buf.data(), static_cast<size_t>(n))) break;
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(backend, buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the service closed: so do we
      bool sent = ssl ? SSL_write(ssl, buf.data(), static_cast<int>(n)) == n
                      : send_all(client, buf.data(), static_cast<size_t>(n));
      if (!sent) break;
    }
  }
  if (ssl) {
    // Sends the TLS close notice without waiting for the client's. SSL_free leaves the descriptor
    // open, as SSL_set_fd does not hand over ownership.
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  if (backend >= 0) ::close(backend);
  ::close(client);
}

// --- Testbed ----------------------------------------------------------------

Testbed::Testbed() {
  add_builtin_services(*this);
}

void Testbed::add_kind(const std::string& name, ServiceFactory make) {
  kinds_[name] = std::move(make);
}

std::string Testbed::start(const nlohmann::json& scenario, const std::filesystem::path& scenario_dir,
                           const std::filesystem::path& work_dir) {
  if (!scenario.is_object()) return "scenario: not a JSON object";
  tls_ = make_tls_identity(work_dir);
  if (!tls_) return "cannot make the TLS certificate in " + work_dir.string();
  // The context points into this Testbed, whose destructor stops and destroys the services while
  // these members still exist.
  ServiceContext ctx{scenario_dir, &*tls_, &recorder_};
  // A default nlohmann::json object keeps its keys sorted, so "a" starts before "b" whatever their
  // order in the text.
  for (auto it = scenario.begin(); it != scenario.end(); ++it) {
    auto kind = kinds_.find(it.key());
    if (kind == kinds_.end()) {
      stop();
      return "scenario: unknown service \"" + it.key() + "\"";
    }
    std::unique_ptr<Service> service = kind->second();
    std::string error;
    try {
      error = service->start(it.value(), ctx);
    } catch (const std::exception& e) {
      // A wrongly typed scenario value throws inside the service and becomes an ordinary error
      // text here.
      error = e.what();
    }
    if (!error.empty()) {
      // The failing service is not yet in running_, so stop() reaches those started before it;
      // this one is destroyed on return.
      stop();
      return it.key() + ": " + error;
    }
    running_.emplace_back(it.key(), std::move(service));
  }
  return {};
}

void Testbed::stop() {
  for (auto it = running_.rbegin(); it != running_.rend(); ++it) it->second->stop();
  running_.clear();
}

nlohmann::json Testbed::ports() const {
  nlohmann::json out = nlohmann::json::object();
  if (tls_) out["ca_file"] = tls_->cert_file.string();
  for (const auto& [name, service] : running_) out[name] = service->ports();
  return out;
}

bool Testbed::write_ports_file(const std::filesystem::path& file) const {
  return write_text_file(file, ports().dump(2) + "\n", false);
}

Service* Testbed::service(const std::string& name) const {
  // The pointer stays owned by running_ and is invalid after stop().
  for (const auto& [n, s] : running_)
    if (n == name) return s.get();
  return nullptr;
}

}  // namespace quorvix::testbed
