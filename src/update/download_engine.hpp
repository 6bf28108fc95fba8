#pragma once
// download_file: the one way the updater fetches a file. With the download
// engine (the system's aria2c, driven over JSON-RPC on loopback) when it is
// present, else a direct streamed download; each falls back to a plain GET. A
// result below kMinDownloadBytes is a download error (the route that ended it,
// shown as 2000..2003), returned to
// the caller with the reason the last route gave (the plain GET's: not found,
// another status, no connection, too small, no space), which shows it and ends
// the launcher (the update worker's failure hook; headless tools print it).
//
// Differences from the engine's classic set-up, and why:
//  - the RPC listens on loopback only (--rpc-listen-all=false): nothing else on
//    the network may drive the engine;
//  - the engine is the launcher's alone: every start has a fresh secret of 128
//    random bits from the system's source, never on the command line (any local
//    user can read a process's arguments) but in a configuration file that only
//    the user can read (--conf-path), removed once the engine holds its port;
//    no origin is allowed to call it from a web page (no --rpc-allow-origin-all);
//    it starts on a random port nothing else holds, and the first message goes
//    out only once the listener on that port is known to be the engine's own
//    (otherwise the engine counts as refused and the fallbacks run);
//  - --quiet=true keeps the engine's console output out of the launcher's own;
//  - a transfer whose completed length stays the same for the stall bound ends as
//    an engine error (retries stay unlimited while bytes arrive); the streamed
//    and plain transfers have the same bound on the clock and fail when it
//    passes, so every route ends while the server stays silent;
//  - the engine is waited for, and asked again, for up to 3 s while it is still
//    opening its port;
//  - the folder is made absolute first: the engine runs in its own folder;
//  - every transfer file is created anew (what was there, a planted link
//    included, is removed first, and the create refuses any name that exists),
//    and installing renames it over the target, which is never opened;
//  - the transfer file counts only when the engine reported "complete": the
//    engine allocates the whole file up front (falloc), so after an error or a
//    stall its size says nothing and the fallbacks run;
//  - the result is the finished transfer file on disk, not its bytes: the caller
//    checks its digest by streaming and renames it into place, so a large file
//    costs no read into memory and no second write; the plain GET streams its
//    body into the same transfer file.
//
//  - one engine serves every transfer of a DownloadEngine (an update run): it
//    is started, with its own port, secret and listener check, by the first
//    engine transfer, kept while transfers complete, started again when it has
//    ended or a transfer did not complete, and ended with the object; each
//    transfer names its folder in its addUri ("dir" beside "out");
//  - the status is asked for right after the transfer was added and then after
//    waits that double up to 500 ms, so a small file is seen complete within
//    milliseconds; the bar still changes at most every 500 ms (and at the end);
//
// Threads: download_file runs on the calling (update worker) thread and blocks it;
// the engine is polled from that thread on the clock. Observer
// callbacks run on the same thread. One download at a time per object.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/clock.hpp"

namespace quorvix {

class HttpClient;
class Platform;
struct HttpError;

inline constexpr int64_t kMinDownloadBytes = 30720;
inline constexpr int64_t kEnginePollMs = 500;
inline constexpr int64_t kProgressIntervalMs = 300;

enum class DownloadRoute { automatic, engine, stream, plain };

struct DownloadEngineSettings {
  // The engine program: a name looked up in program_folder and then in PATH, or a path.
  std::string engine_program = "aria2c";
  // Where a release ships the engine beside the launcher (the Windows one carries
  // aria2c.exe in its own folder; players have none on PATH). Empty: PATH only.
  std::filesystem::path program_folder;
  // A transfer (engine, streamed or plain) whose byte count does not change for
  // this long ends as failed; 0 leaves the direct transfers unbounded.
  int64_t stall_ms = 60'000;
  // Certificate authorities for the engine's TLS checks ("" = its default store).
  std::string ca_file;
  // automatic: the engine when the program is found, the direct path otherwise.
  DownloadRoute route = DownloadRoute::automatic;
  // Tests: a token sent in the messages instead of the engine's own secret.
  std::string sent_secret;
  // Tests: the port the engine is started on, taken as it is (not checked to be
  // free), so that a test can hand it a port another program holds.
  std::function<int()> force_port;
};

// The finished transfer file: folder/temp.bak where the transfer wrote it. The
// bytes stay on disk; the owner checks them by streaming and moves the file into
// place (a rename in the same folder tree), so even a file of gigabytes is never
// held in memory or copied. Removed when the object goes away without being
// installed, so the transfer file never outlives its download.
class DownloadedFile {
 public:
  DownloadedFile() = default;
  explicit DownloadedFile(std::filesystem::path file) : file_(std::move(file)) {}
  ~DownloadedFile() { discard(); }
  DownloadedFile(DownloadedFile&& other) noexcept
      : file_(std::exchange(other.file_, {})), md5_(std::exchange(other.md5_, std::nullopt)) {}
  DownloadedFile& operator=(DownloadedFile&& other) noexcept;
  DownloadedFile(const DownloadedFile&) = delete;
  DownloadedFile& operator=(const DownloadedFile&) = delete;

  // Empty when the transfer left no file (or it was installed or discarded).
  const std::filesystem::path& path() const { return file_; }
  // Bytes in the file; 0 when there is none.
  int64_t size() const;
  // Lower-case hex MD5: the one computed while the bytes arrived, else read
  // from disk in large blocks; the digest of empty data when there is no file.
  std::string md5_hex() const;
  // The whole content, for callers that need the bytes themselves (a client
  // program's built-in patches); empty when there is no file.
  Bytes read() const;
  // The lower-case hex digest of the bytes as the transfer wrote them, computed
  // on the way (nullopt: read from disk when asked).
  void set_md5(std::optional<std::string> md5) { md5_ = std::move(md5); }
  // Appends `tail` (a client's trailer), flushes and renames the file over
  // `target`. The file must still be a plain file, not a link put in its place;
  // `target` is replaced, never opened (a link there is replaced itself). False
  // leaves `target` as it was; the file is then discarded.
  bool install(const std::filesystem::path& target, std::string_view tail = {});
  void discard();

 private:
  std::filesystem::path file_;
  std::optional<std::string> md5_;
};

// Why a download ended in an error, from the last transfer tried.
enum class DownloadReason {
  none,
  not_found,      // the server has no such file (404, 410)
  http_status,    // the server answered with another error status (`status`)
  no_connection,  // no answer, a refused or broken connection, a silent server
  too_small,      // the whole file arrived but is below kMinDownloadBytes (`bytes`)
  no_space,       // the transfer file could not be written: the disk is full
  write_failed,   // the transfer file could not be written for another reason
};

struct DownloadFailure {
  DownloadReason reason = DownloadReason::none;
  int status = 0;               // http_status: the status
  int64_t bytes = 0;            // too_small: the bytes that arrived
  bool engine_refused = false;  // the engine did not take the transfer (2002, 2003)
  bool operator==(const DownloadFailure&) const = default;
};

// The reason a direct transfer gives: `error` as the HTTP client reported it,
// `bytes` what the transfer left (a transfer without an error was too small).
DownloadFailure download_failure_of(const HttpError& error, int64_t bytes);

// The route on which download_file ended without a file of kMinDownloadBytes.
enum class DownloadError {
  none,
  after_engine,      // the engine took the transfer; it and the direct routes gave too little
  direct,            // no engine (none found, or the plain GET alone); the direct routes gave too little
  refused_streamed,  // the engine refused; the streamed transfer gave a file too small, the plain GET too
  refused,           // the engine refused; the streamed transfer failed, the plain GET gave too little
};
// The number the player is shown for it: 2000..2003 (0 for none).
int download_error_code(DownloadError error);

struct DownloadOutcome {
  DownloadedFile file;
  DownloadError error = DownloadError::none;
  DownloadFailure failure;  // with an error: what the last transfer tried gave
};

// What a transfer reports, on the downloading thread.
struct DownloadObserver {
  // show_file_progress(percent); the window ignores values outside 1..100.
  std::function<void(int percent)> file_percent;
  // Every measurement of the transfer (bytes so far, announced total or 0), for
  // speed and remaining time.
  std::function<void(int64_t done, int64_t total)> transfer;
};

// ---- The engine's wire, exposed for tests ---------------------------------------

// The engine's RPC port: the first of a bounded number of candidates (20001 to
// 29999 at random when `candidate` is empty) that nothing holds on loopback; 0
// when every one was taken.
int choose_engine_port(Platform& platform, const std::function<int()>& candidate = {});

// The engine's arguments (program not included), one "--name=value" each.
std::vector<std::string> engine_arguments(int port, const std::filesystem::path& conf_file, unsigned long own_pid,
                                          const std::filesystem::path& dir, const std::string& ca_file);
// The two JSON-RPC requests, members in the order jsonrpc, id, method, params.
// addUri asks for folder/temp.bak: "dir" (when given, without a trailing
// separator) and "out", as one engine serves transfers into several folders.
std::string add_uri_message(const std::string& secret, const std::string& url, const std::filesystem::path& dir = {});
std::string tell_status_message(const std::string& secret, const std::string& gid);

struct EngineStatus {
  std::string status;  // "" when the reply was unreadable
  int64_t total = 0;
  int64_t completed = 0;
};
EngineStatus parse_tell_status(BytesView reply);
// completed / total x 100, cut, at most INT_MAX; 0 when total is 0 or less.
int status_percent(const EngineStatus& s);
// complete, error, removed, or "" (failed or unreadable reply).
bool is_end_state(const std::string& status);

// The engine program: the path itself when it names a file; a bare name in
// `beside` first (".exe" added on Windows), then in PATH. Empty when absent.
std::filesystem::path find_engine_program(const std::string& program, const std::filesystem::path& beside = {});

// ---- Process helpers --------------------------------------------------------------

// Starts a program without waiting, in the program's folder. Process id, 0 on
// failure. `hidden` has no meaning for the Linux platform (no console windows).
int start_program(Platform& platform, const std::filesystem::path& program, const std::vector<std::string>& args,
                  bool hidden);
// Terminates the process; 0 means the launcher itself (exit code 0).
void end_process(Platform& platform, int process_id);

// The streamed download's rule: nothing before the first byte or below 1 %; 100 %
// at once; otherwise at most one update per 300 ms.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(Clock& clock) : clock_(clock) {}
  // True when `percent` is to be shown now (and records the time).
  bool streamed(int64_t so_far, int percent);
  // The plain GET's rule: percent from received / announced, shown when above 0
  // and 300 ms have passed; no special case for 100 %. -1 when nothing shows.
  int plain(int64_t announced, int64_t received);

 private:
  Clock& clock_;
  int64_t shown_at_ = 0;
  bool shown_ = false;
};

class DownloadEngine {
 public:
  // All references must outlive the engine.
  DownloadEngine(const HttpClient& http, Platform& platform, Clock& clock, DownloadEngineSettings settings);
  // Ends the engine this object started, if it still runs.
  ~DownloadEngine();
  DownloadEngine(const DownloadEngine&) = delete;
  DownloadEngine& operator=(const DownloadEngine&) = delete;

  void set_observer(DownloadObserver observer) { observer_ = std::move(observer); }

  // Downloads `url` into folder/temp.bak and hands that file over. `folder` may
  // end with a separator. A stop request ends an engine transfer at once.
  DownloadOutcome download_file(const std::string& url, const std::filesystem::path& folder, std::stop_token stop = {});

  // The route download_file takes.
  DownloadRoute route() const;

 private:
  DownloadOutcome engine_path(const std::string& url, const std::filesystem::path& folder, std::stop_token stop);
  DownloadOutcome direct_path(const std::string& url, const std::filesystem::path& folder, const std::stop_token& stop);
  // Streams to folder/temp.bak; that file, or nullopt (and no file) when the
  // transfer failed, stalled or was stopped.
  std::optional<DownloadedFile> stream(const std::string& url, const std::filesystem::path& folder,
                                       const std::stop_token& stop);
  // The plain GET's body in folder/temp.bak; an empty file when the transfer
  // failed, stalled or was stopped. `why`, when given, receives the reason the
  // body is not used (also for a whole body that is too small): the plain GET
  // is the last route of every download, so its reason is the one shown.
  DownloadedFile plain(const std::string& url, const std::filesystem::path& folder, const std::stop_token& stop,
                       DownloadFailure* why = nullptr);
  // Starts the engine and follows the transfer; true when the engine took it.
  // `completed`: the engine reported "complete" (any other end leaves a file of
  // unknown content).
  bool run_engine(const std::string& url, const std::filesystem::path& folder, std::stop_token stop, bool& completed);
  // Starts an engine (port, secret, listener check); false when none is usable.
  bool start_engine(const std::filesystem::path& folder, const std::stop_token& stop);
  // Hands the running engine, or a new one, the transfer; its id, or "" when the
  // engine refused (the engine is then ended).
  std::string add_transfer(const std::string& url, const std::filesystem::path& folder, const std::stop_token& stop);
  void stop_engine();

  // The running engine: started by the first engine transfer and kept while its
  // transfers complete; ended after any other end, and with this object.
  struct Running {
    int pid = 0;  // 0: none
    int port = 0;
    int64_t started_at = 0;
    std::string secret;
  };

  const HttpClient& http_;
  Platform& platform_;
  Clock& clock_;
  DownloadEngineSettings settings_;
  DownloadObserver observer_;
  std::filesystem::path program_;
  Running engine_;
};

}  // namespace quorvix
