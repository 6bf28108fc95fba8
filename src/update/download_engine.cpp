#include "update/download_engine.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/paths.hpp"
#include "base/system.hpp"
#include "base/text.hpp"
#include "net/http.hpp"
#include "platform/platform.hpp"

namespace quorvix {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTransferFile = "temp.bak";
constexpr int64_t kAddUriDeadlineMs = 3000;
// The engine opens its port about 0.1-0.2 s after it starts; asking again soon
// keeps that wait short without flooding a slow start.
constexpr int64_t kAddUriRetryMs = 20;
// Between two polls the engine's control file is looked at this often (a stat,
// no message): the engine removes it the moment the transfer is complete.
constexpr int64_t kControlLookMs = 25;
// The status is first asked for right after the transfer was added, then after
// waits that double from this one up to the regular cadence: a small file is
// complete within milliseconds, a large one costs a handful of extra messages.
constexpr int64_t kFirstStatusWaitMs = 2;
// Random ports tried before the engine counts as refused.
constexpr int kPortTries = 16;
// Bytes of the engine's secret: 128 bits.
constexpr size_t kSecretBytes = 16;

// "a/b/" has no file name, so its parent "a/b" is returned; "a/b" and an empty path come back
// unchanged.
fs::path without_trailing_separator(const fs::path& folder) {
  return folder.has_filename() || !folder.has_parent_path() ? folder : folder.parent_path();
}

void remove_control_file(const fs::path& dir) {
  std::error_code ec;
  fs::remove(dir / (std::string(kTransferFile) + ".aria2"), ec);
}

// Exactly 30720 bytes pass. A missing file has size 0 and fails, so callers need no separate check
// for it.
bool big_enough(const DownloadedFile& f) {
  return f.size() >= kMinDownloadBytes;
}

// Bounds a direct transfer (streamed or plain) the way the poll loop bounds an
// engine transfer: when no byte has arrived for `stall_ms` of the clock, the
// transfer's stop is raised and it ends as failed. The caller's stop is passed
// through. The watcher sleeps on the clock until the bound would pass and looks
// again only then, so a test advances a fake clock instead of waiting.
class StallWatch {
 public:
  // The count starts at construction, so a server that never sends a first byte is bounded too.
  StallWatch(Clock& clock, int64_t stall_ms, const std::stop_token& outer)
      : clock_(clock), stall_ms_(stall_ms), last_(clock.now_ms()), forward_(outer, Forward{&stop_}) {
    // With a bound of 0 or less no thread is started, and only the caller's stop can end the
    // transfer.
    if (stall_ms_ > 0) watcher_ = std::jthread([this](const std::stop_token& quit) { watch(quit); });
  }
  // The stop request cuts the watcher's sleep short; otherwise a finished transfer would wait here
  // for the rest of the bound.
  ~StallWatch() {
    if (watcher_.joinable()) {
      watcher_.request_stop();
      watcher_.join();
    }
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // Bytes arrived (transfer thread).
  void progress() { last_.store(clock_.now_ms()); }
  // The transfer must be given this token, not the caller's: it is raised by either the caller's
  // stop or the stall bound.
  std::stop_token token() const { return stop_.get_token(); }

 private:
  struct Forward {
    std::stop_source* target;
    void operator()() const { target->request_stop(); }
  };
  void watch(const std::stop_token& quit) {
    for (;;) {
      // Example with a bound of 60000: started at 0, a chunk at 45000. The first sleep ends at
      // 60000, the new wait is 45000 + 60000 - 60000 = 45000, and with no further chunk the stop
      // is raised at 105000.
      const int64_t wait = last_.load() + stall_ms_ - clock_.now_ms();
      if (wait <= 0) break;
      if (!clock_.sleep_for(wait, quit)) return;  // the transfer ended first
    }
    stop_.request_stop();
  }

  Clock& clock_;
  const int64_t stall_ms_;
  // Written by the transfer thread and read by the watcher, hence atomic.
  std::atomic<int64_t> last_;
  std::stop_source stop_;  // before forward_: the callback may run in its constructor
  std::stop_callback<Forward> forward_;
  // Declared last, so the thread starts after the members it reads exist and is gone before they
  // are destroyed.
  std::jthread watcher_;
};

}  // namespace

std::vector<std::string> engine_arguments(int port, const fs::path& conf_file, unsigned long own_pid,
                                          const fs::path& dir, const std::string& ca_file) {
  std::vector<std::string> a = {
      "--conf-path=" + path_to_utf8(conf_file),
      "--disable-ipv6=true",
      "--enable-rpc=true",
      "--rpc-listen-all=false",
      "--rpc-listen-port=" + std::to_string(port),
      "--stop-with-process=" + std::to_string(own_pid),
      "--dir=" + path_to_utf8(without_trailing_separator(dir)),
      "--continue=true",
      "--max-tries=0",
      "--max-connection-per-server=15",
      "--min-split-size=5M",
      "--split=10",
      "--max-concurrent-downloads=5",
      "--file-allocation=falloc",
      "--quiet=true",
      // Each transfer on a connection of its own: a request on a reused one goes
      // out in two parts, and the second waits for the server's delayed
      // acknowledgement (about 40 ms, more than a small file takes).
      "--enable-http-keep-alive=false",
  };
  if (!ca_file.empty()) a.push_back("--ca-certificate=" + ca_file);
  return a;
}

std::string add_uri_message(const std::string& secret, const std::string& url, const fs::path& dir) {
  nlohmann::ordered_json j;
  j["jsonrpc"] = "2.0";
  j["id"] = 1;
  j["method"] = "aria2.addUri";
  nlohmann::ordered_json options;
  if (!dir.empty()) options["dir"] = path_to_utf8(without_trailing_separator(dir));
  options["out"] = kTransferFile;
  j["params"] = nlohmann::ordered_json::array({"token:" + secret, nlohmann::ordered_json::array({url}), options});
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string tell_status_message(const std::string& secret, const std::string& gid) {
  nlohmann::ordered_json j;
  j["jsonrpc"] = "2.0";
  j["id"] = 1;
  j["method"] = "aria2.tellStatus";
  j["params"] = nlohmann::ordered_json::array({"token:" + secret, gid});
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Does not throw on bad JSON. A reply without a "result" object gives an empty status, which
// is_end_state counts as an end, so a single failed poll finishes the engine transfer and leads to
// the fallbacks.
EngineStatus parse_tell_status(BytesView reply) {
  EngineStatus s;
  nlohmann::json j = nlohmann::json::parse(reply, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return s;
  auto r = j.find("result");
  if (r == j.end() || !r->is_object()) return s;
  // The engine sends its lengths as JSON strings. A missing or non-string member reads as "",
  // which strtoll turns into 0.
  auto text = [&](const char* key) {
    auto it = r->find(key);
    return it != r->end() && it->is_string() ? it->get<std::string>() : std::string{};
  };
  s.status = text("status");
  s.total = std::strtoll(text("totalLength").c_str(), nullptr, 10);
  s.completed = std::strtoll(text("completedLength").c_str(), nullptr, 10);
  return s;
}

int status_percent(const EngineStatus& s) {
  if (s.total <= 0 || s.completed < 0) return 0;
  // A completed length far past the total would not fit an int: it is held at
  // the largest one, which is past 100 as the true value is.
  const double percent = static_cast<double>(s.completed) / static_cast<double>(s.total) * 100.0;
  return percent >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(percent);
}

// Other states, such as "active" or "waiting", keep the poll loop going.
bool is_end_state(const std::string& status) {
  return status.empty() || status == "complete" || status == "error" || status == "removed";
}

fs::path find_engine_program(const std::string& program, const fs::path& beside) {
  std::error_code ec;
  if (program.empty()) return {};
  const fs::path direct = path_from_utf8(program);
  // A name with either kind of slash is a path: it must exist as given and is not searched for
  // elsewhere.
  if (program.find('/') != std::string::npos || program.find('\\') != std::string::npos)
    return fs::is_regular_file(direct, ec) ? direct : fs::path{};
#ifdef _WIN32
  const char sep = ';';
  const std::string suffix = ".exe";
#else
  const char sep = ':';
  const std::string suffix;
#endif
  if (!beside.empty()) {
    fs::path shipped = beside / path_from_utf8(program + suffix);
    if (fs::is_regular_file(shipped, ec)) return shipped;
  }
  const char* env = std::getenv("PATH");
  if (!env) return {};
  std::string paths = env;
  size_t start = 0;
  // For "/a::/b" (size 6) the pieces start at 0, 3 and 4. The empty one at 3 is skipped, and after
  // the last one start becomes 7, which ends the loop.
  while (start <= paths.size()) {
    size_t end = paths.find(sep, start);
    if (end == std::string::npos) end = paths.size();
    if (end > start) {
      fs::path candidate = fs::path(paths.substr(start, end - start)) / (program + suffix);
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

DownloadFailure download_failure_of(const HttpError& error, int64_t bytes) {
  DownloadFailure f;
  switch (error.kind) {
    case HttpErrorKind::none:
      f.reason = DownloadReason::too_small;
      f.bytes = bytes;
      break;
    case HttpErrorKind::http_status:
      f.reason = error.status == 404 || error.status == 410 ? DownloadReason::not_found : DownloadReason::http_status;
      f.status = error.status;
      break;
    case HttpErrorKind::local_failure:
      f.reason = error.os_error == ENOSPC ? DownloadReason::no_space : DownloadReason::write_failed;
      break;
    default:  // refused, unreachable, timed out, broken off, silent (the stall bound), an unusable answer
      f.reason = DownloadReason::no_connection;
      break;
  }
  return f;
}

int download_error_code(DownloadError error) {
  switch (error) {
    case DownloadError::none:
      return 0;
    case DownloadError::after_engine:
      return 2000;
    case DownloadError::direct:
      return 2001;
    case DownloadError::refused_streamed:
      return 2002;
    case DownloadError::refused:
      return 2003;
  }
  return 0;
}

DownloadedFile& DownloadedFile::operator=(DownloadedFile&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::exchange(other.file_, {});
    md5_ = std::exchange(other.md5_, std::nullopt);
  }
  return *this;
}

// Asks the disk at each call, so it also reflects what a transfer has written since the object was
// made.
int64_t DownloadedFile::size() const {
  std::error_code ec;
  if (file_.empty() || !fs::is_regular_file(file_, ec)) return 0;
  const auto n = fs::file_size(file_, ec);
  return ec ? 0 : static_cast<int64_t>(n);
}

std::string DownloadedFile::md5_hex() const {
  if (md5_ && !file_.empty()) return *md5_;
  std::optional<std::string> hex = file_.empty() ? std::nullopt : md5_file_hex(file_);
  return hex ? *hex : quorvix::md5_hex("");
}

Bytes DownloadedFile::read() const {
  std::optional<std::string> bytes = file_.empty() ? std::nullopt : read_file(file_);
  return bytes ? std::move(*bytes) : Bytes{};
}

bool DownloadedFile::install(const fs::path& target, std::string_view tail) {
  if (file_.empty()) return false;
  bool ok = true;
  if (!tail.empty()) {
    std::FILE* f = open_regular_file_for_append(file_);
    ok = f != nullptr && std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  }
  ok = ok && install_file_atomic(file_, target);
  md5_.reset();
  if (ok) file_.clear();
  discard();
  return ok;
}

void DownloadedFile::discard() {
  md5_.reset();
  if (file_.empty()) return;
  std::error_code ec;
  fs::remove(file_, ec);
  file_.clear();
}

int start_program(Platform& platform, const fs::path& program, const std::vector<std::string>& args, bool) {
  return platform.start_process(program, args, program.parent_path());
}

void end_process(Platform& platform, int process_id) {
  if (process_id == 0) platform.exit_process(0);
  platform.terminate_process(process_id);
}

bool ProgressThrottle::streamed(int64_t so_far, int percent) {
  if (so_far <= 0 || percent < 1) return false;
  // Passes without recording the time, so the final value is not lost when an update was shown
  // just before.
  if (percent >= 100) return true;
  const int64_t now = clock_.now_ms();
  // After an update at 1000, one at 1200 is held back and one at 1300 is shown. The flag lets the
  // first update through whatever the clock reads.
  if (shown_ && now - shown_at_ < kProgressIntervalMs) return false;
  shown_ = true;
  shown_at_ = now;
  return true;
}

int ProgressThrottle::plain(int64_t announced, int64_t received) {
  if (announced <= 0 || received <= 0) return -1;
  // Integer division: 250000 of 1000000 gives 25, while 1999 of 200000 gives 0 and shows nothing.
  const int percent = static_cast<int>(received * 100 / announced);
  if (percent <= 0) return -1;
  const int64_t now = clock_.now_ms();
  if (shown_ && now - shown_at_ < kProgressIntervalMs) return -1;
  shown_ = true;
  shown_at_ = now;
  return percent;
}

DownloadEngine::DownloadEngine(const HttpClient& http, Platform& platform, Clock& clock,
                               DownloadEngineSettings settings)
    : http_(http), platform_(platform), clock_(clock), settings_(std::move(settings)) {
  // Looked up once, so an engine installed later is not noticed by this object.
  program_ = find_engine_program(settings_.engine_program, settings_.program_folder);
}

DownloadRoute DownloadEngine::route() const {
  // A route set explicitly wins without a check that the engine program was found.
  if (settings_.route != DownloadRoute::automatic) return settings_.route;
  return program_.empty() ? DownloadRoute::stream : DownloadRoute::engine;
}

DownloadOutcome DownloadEngine::download_file(const std::string& url, const fs::path& folder, std::stop_token stop) {
  // Absolute: the engine runs in its own folder and would read a relative one there.
  std::error_code ec;
  fs::path dir = fs::absolute(without_trailing_separator(folder), ec);
  if (ec) dir = without_trailing_separator(folder);
  switch (route()) {
    case DownloadRoute::engine:
      return engine_path(url, dir, stop);
    case DownloadRoute::plain: {
      DownloadOutcome out;
      out.file = plain(url, dir, stop, &out.failure);
      if (!big_enough(out.file)) out.error = DownloadError::direct;
      return out;
    }
    default:
      return direct_path(url, dir, stop);
  }
}

std::optional<DownloadedFile> DownloadEngine::stream(const std::string& url, const fs::path& dir,
                                                     const std::stop_token& stop) {
  ProgressThrottle throttle(clock_);
  StallWatch watch(clock_, settings_.stall_ms, stop);
  DownloadedFile file(dir / kTransferFile);
  Md5Pipe digest;  // computed while the bytes arrive, ready when they are all in
  const HttpResult<void> got = http_.download_to_file(
      normalise_url(url), file.path(),
      [&](const fs::path&, int64_t total, int64_t so_far, int percent, int64_t, double) {
        watch.progress();
        if (observer_.transfer) observer_.transfer(so_far, total);
        if (!throttle.streamed(so_far, percent)) return;
        if (observer_.file_percent) observer_.file_percent(percent >= 100 ? 100 : percent);
      },
      watch.token(), [&](BytesView chunk) { digest.update(chunk); });
  if (!got) return std::nullopt;  // the partial file goes with `file`
  file.set_md5(digest.finish());
  return file;
}

DownloadedFile DownloadEngine::plain(const std::string& url, const fs::path& dir, const std::stop_token& stop,
                                     DownloadFailure* why) {
  ProgressThrottle throttle(clock_);
  StallWatch watch(clock_, settings_.stall_ms, stop);
  DownloadedFile file(dir / kTransferFile);
  // Whatever has the name, a planted link included, goes; the new file is ours.
  std::error_code ec;
  fs::remove(file.path(), ec);
  std::FILE* out = open_new_file(file.path());
  if (out == nullptr) {
    if (why) {
      HttpError cannot_create;
      cannot_create.kind = HttpErrorKind::local_failure;
      cannot_create.os_error = errno;
      *why = download_failure_of(cannot_create, 0);
    }
    return {};
  }
  std::vector<char> buffer(kDownloadWriteBlock);  // outlives `out`: it is its buffer
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  Md5Pipe digest;
  int64_t received = 0;
  bool written = true;
  int write_errno = 0;
  HttpResult<void> got = http_.plain_get_streamed(
      normalise_url(url),
      [&](BytesView chunk, int64_t announced) {
        watch.progress();
        if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
          written = false;
          write_errno = errno;
          return false;
        }
        digest.update(chunk);
        received += static_cast<int64_t>(chunk.size());
        if (observer_.transfer) observer_.transfer(received, announced);
        const int percent = throttle.plain(announced, received);
        if (percent > 0 && observer_.file_percent) observer_.file_percent(percent);
        return true;
      },
      watch.token());
  if (std::fclose(out) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) {
    HttpError error = got ? HttpError{} : std::move(got.error());
    error.kind = HttpErrorKind::local_failure;
    error.os_error = write_errno;
    got = tl::unexpected(std::move(error));
  }
  if (why) *why = download_failure_of(got ? HttpError{} : got.error(), got ? received : 0);
  // A failed GET gives nothing at all, not the part that arrived.
  if (!got) {
    fs::remove(file.path(), ec);
    if (!create_new_file(file.path())) return {};
    return file;
  }
  file.set_md5(digest.finish());
  return file;
}

DownloadOutcome DownloadEngine::direct_path(const std::string& url, const fs::path& dir, const std::stop_token& stop) {
  std::optional<DownloadedFile> streamed = stream(url, dir, stop);
  if (!streamed) return {plain(url, dir, stop), DownloadError::none, {}};  // whatever it gave, unchecked
  if (big_enough(*streamed)) return {std::move(*streamed), DownloadError::none, {}};
  streamed->discard();
  DownloadOutcome out;
  out.file = plain(url, dir, stop, &out.failure);
  if (!big_enough(out.file)) out.error = DownloadError::direct;
  return out;
}

DownloadOutcome DownloadEngine::engine_path(const std::string& url, const fs::path& dir, std::stop_token stop) {
  bool completed = false;
  if (!run_engine(url, dir, stop, completed)) {
    std::optional<DownloadedFile> streamed = stream(url, dir, stop);
    if (streamed && big_enough(*streamed)) return {std::move(*streamed), DownloadError::none, {}};
    if (streamed) streamed->discard();
    DownloadOutcome out;
    out.file = plain(url, dir, stop, &out.failure);
    out.failure.engine_refused = true;
    if (!big_enough(out.file)) out.error = streamed ? DownloadError::refused_streamed : DownloadError::refused;
    return out;
  }
  remove_control_file(dir);
  DownloadedFile file(dir / kTransferFile);
  if (stop.stop_requested()) return {};  // the window is going away: no fallbacks
  // The engine allocates the whole file before the first byte arrives, so only a
  // completed transfer says anything about the file's content.
  DownloadFailure failure;
  if (!completed || !big_enough(file)) {
    file.discard();
    if (std::optional<DownloadedFile> streamed = stream(url, dir, stop)) file = std::move(*streamed);
    if (!big_enough(file)) {
      file.discard();
      file = plain(url, dir, stop, &failure);
    }
  }
  const DownloadError error = big_enough(file) ? DownloadError::none : DownloadError::after_engine;
  return {std::move(file), error, error != DownloadError::none ? failure : DownloadFailure{}};
}

int choose_engine_port(Platform& platform, const std::function<int()>& candidate) {
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> any(20001, 29999);
  for (int i = 0; i < kPortTries; ++i) {
    const int port = candidate ? candidate() : any(rng);
    if (platform.loopback_port_free(port)) return port;
  }
  return 0;
}

DownloadEngine::~DownloadEngine() {
  stop_engine();
}

void DownloadEngine::stop_engine() {
  if (engine_.pid != 0) end_process(platform_, engine_.pid);
  engine_ = {};
}

bool DownloadEngine::start_engine(const fs::path& dir, const std::stop_token& stop) {
  stop_engine();  // one that has ended, if any
  // A fresh port per start, as a stale engine may still hold the last one.
  const int port = settings_.force_port ? settings_.force_port() : choose_engine_port(platform_);
  if (port == 0) return false;
  // A fresh secret per engine: nobody who saw an earlier one can drive this one.
  const std::optional<std::string> random = system_random_bytes(kSecretBytes);
  if (!random) return false;
  const std::string secret = to_hex(*random, false);

  // The secret goes to the engine in a file only this user can read; without a
  // private temporary folder there is no such place, and the engine is not used.
  const auto temp = platform_.temp_dir();
  if (!temp) return false;
  const fs::path conf =
      *temp / ("engine-" + std::to_string(current_process_id()) + "-" + std::to_string(port) + ".conf");
  std::error_code ec;
  fs::remove(conf, ec);
  bool conf_written = false;
  if (std::FILE* f = open_new_file(conf, true)) {
    const std::string line = "rpc-secret=" + secret + "\n";
    conf_written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    conf_written = std::fclose(f) == 0 && conf_written;
  }
  // The engine reads its configuration before it opens its port, so the file
  // goes once the port is the engine's, or when the start fails.
  struct ConfGuard {
    fs::path p;
    ~ConfGuard() {
      std::error_code e;
      fs::remove(p, e);
    }
  } guard{conf};
  if (!conf_written) return false;

  const int pid = start_program(platform_, program_,
                                engine_arguments(port, conf, current_process_id(), dir, settings_.ca_file), true);
  if (pid == 0) return false;

  // Nothing goes to the port, the secret least of all, before the listener there
  // is known to be this engine's; it may still be opening it. Within 3 s.
  const int64_t began = clock_.now_ms();
  for (;;) {
    const ListenerOwner owner = platform_.listener_owned_by(port, pid);
    if (owner == ListenerOwner::owned) break;
    if (owner != ListenerOwner::none || clock_.now_ms() - began >= kAddUriDeadlineMs ||
        !clock_.sleep_for(kAddUriRetryMs, stop)) {
      end_process(platform_, pid);
      return false;
    }
  }
  engine_.pid = pid;
  engine_.port = port;
  engine_.started_at = began;
  engine_.secret = secret;
  return true;
}

std::string DownloadEngine::add_transfer(const std::string& url, const fs::path& dir, const std::stop_token& stop) {
  // One engine serves every transfer of this object. Its port was checked to be
  // its own when it started; while it runs, its listener holds the port and
  // nothing else can take it. An engine that has ended (crashed, or killed) is
  // started again, with a new port, secret and check; so is one that no longer
  // takes connections (it may be ending just now).
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool reused = engine_.pid != 0 && platform_.process_running(engine_.pid);
    if (!reused && !start_engine(dir, stop)) return {};
    HttpRequest add;
    add.url = "http://127.0.0.1:" + std::to_string(engine_.port) + "/jsonrpc";
    add.method = HttpMethod::post;
    const std::string& token = settings_.sent_secret.empty() ? engine_.secret : settings_.sent_secret;
    add.body_text = add_uri_message(token, url, dir);
    add.extra_headers = "Content-Type: application/json";
    add.deadline = std::chrono::milliseconds(kAddUriDeadlineMs);
    // A new engine may not accept connections yet although its port listens:
    // asked again within the 3 s of its start.
    for (;;) {
      HttpResponse r = http_.object_request(add);
      // No answer at all from an engine that ran: it has gone (or is going).
      if (reused && r.status == 0) break;
      if (r.error.kind != HttpErrorKind::connect_failed) {
        nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
        if (!j.is_discarded() && j.is_object() && j.contains("result") && j["result"].is_string())
          return j["result"].get<std::string>();
        stop_engine();  // refused: the engine goes at once
        return {};
      }
      if (reused || clock_.now_ms() - engine_.started_at >= kAddUriDeadlineMs ||
          !clock_.sleep_for(kAddUriRetryMs, stop))
        break;
    }
    stop_engine();
    if (!reused || stop.stop_requested()) return {};
  }
  return {};
}

bool DownloadEngine::run_engine(const std::string& url, const fs::path& dir, std::stop_token stop, bool& completed) {
  std::error_code ec;
  // A transfer file left by an earlier run would be resumed as if it were this one.
  fs::remove(dir / kTransferFile, ec);
  fs::remove(dir / (std::string(kTransferFile) + ".aria2"), ec);
  const std::string gid = add_transfer(url, dir, stop);
  if (gid.empty()) return false;

  HttpRequest poll;
  poll.url = "http://127.0.0.1:" + std::to_string(engine_.port) + "/jsonrpc";
  poll.method = HttpMethod::post;
  poll.body_text = tell_status_message(settings_.sent_secret.empty() ? engine_.secret : settings_.sent_secret, gid);
  poll.extra_headers = "Content-Type: application/json";
  poll.timeout = std::chrono::seconds(15);
  int64_t last_completed = -1;
  int64_t progress_at = clock_.now_ms();
  int64_t bar_at = progress_at;
  // The status is asked for at once, then after waits that double up to 500 ms:
  // the end of a transfer is seen soon after the engine reaches it, however small
  // the file. The bar follows the 500 ms cadence (and shows the end). Within a
  // long wait the control file is looked at: the engine removes it as it
  // completes, so once it has been seen and is gone the status is asked at once.
  const fs::path control = dir / (std::string(kTransferFile) + ".aria2");
  bool control_seen = false;
  bool control_gone = false;
  int64_t wait = 0;
  bool stopped = false;
  for (;;) {
    for (int64_t slept = 0; slept < wait && !control_gone;) {
      const int64_t step = std::min(kControlLookMs, wait - slept);
      if (!clock_.sleep_for(step, stop)) {
        stopped = true;
        break;
      }
      slept += step;
      std::error_code look;
      if (fs::exists(control, look))
        control_seen = true;
      else
        control_gone = control_seen;
    }
    if (stopped) break;
    HttpResponse r = http_.object_request(poll);
    EngineStatus s = parse_tell_status(r.body);
    const bool end = is_end_state(s.status);
    const int64_t now = clock_.now_ms();
    if (end || now - bar_at >= kEnginePollMs) {
      bar_at = now;
      if (observer_.transfer && !s.status.empty()) observer_.transfer(s.completed, s.total);
      if (observer_.file_percent) observer_.file_percent(status_percent(s));
    }
    if (end) {
      completed = s.status == "complete";
      break;
    }
    if (s.completed != last_completed) {
      last_completed = s.completed;
      progress_at = now;
    } else if (now - progress_at >= settings_.stall_ms) {
      break;  // no progress for the bound: an engine error
    }
    // After the control file went, the wait starts small again (the reply may
    // still have said "active").
    if (control_gone) {
      control_gone = control_seen = false;
      wait = 0;
    }
    wait = std::clamp(wait * 2, kFirstStatusWaitMs, kEnginePollMs);
  }
  // Only a complete transfer leaves the engine for the next one: after any other
  // end it might still write into the file the fallbacks are about to use.
  if (!completed) stop_engine();
  return true;
}

}  // namespace quorvix
