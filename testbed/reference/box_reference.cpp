// Reference build of the game-interface library "BoxInterface.dll" for the
// testbed (a shared object under that name). It speaks the wire format of
// closed_wire.hpp. What it does:
//   - InitGame checks the game folder and remembers the paths; 0 when the folder
//     does not exist.
//   - UnpackGame reads "Client.dat" on a thread of its own, reports the share
//     read as the percentage (0 first, 100 last, each value once), then done.
//     It always ends with done, so a caller waiting for it never hangs.
//   - StartGame starts the client in the game folder with the start record on
//     its command line, reports `started` from another thread, and returns the
//     client's process id; -1 for an unknown handle or no record, -4 when the
//     client cannot be started. QUORVIX_BOX_START_RESULT, when set, is returned
//     instead of starting anything (the refusals -1..-4 for tests).
//   - The request builders write "*" + six-bit text; 0 when it would not fit.
//   - DecodeMessageStream: see the function.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "closed_wire.hpp"
#include "host.hpp"
#include "interfaces/closed_abi.hpp"

#ifdef _WIN32
#define QV_EXPORT extern "C" __declspec(dllexport)
#else
#define QV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using namespace quorvix;

struct Game {
  std::string folder;  // native, ends with "/"
  std::string client_exe;
  std::string client_dat;
};

std::mutex games_mu;
std::vector<Game>& games() {
  static auto* g = new std::vector<Game>;  // never destroyed: library threads may run during exit
  return *g;
}

bool find_game(intptr_t handle, Game& out) {
  std::lock_guard lock(games_mu);
  if (handle < 1 || static_cast<size_t>(handle) > games().size()) return false;
  out = games()[static_cast<size_t>(handle) - 1];
  return true;
}

// Copies a request text with its zero byte into the caller's buffer; the text's
// length, or 0 when it does not fit (nothing is written past `size`).
int32_t put_request(const std::string& text, char* out, int32_t size) {
  if (!out || size <= 0 || text.size() + 1 > static_cast<size_t>(size)) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int32_t>(text.size());
}

// A length-prefixed field of an account record: length byte, then up to `cap`
// bytes (a length byte beyond the capacity is read as the capacity).
std::string record_field(const uint8_t* record, size_t& at, size_t cap) {
  const size_t n = std::min<size_t>(record[at], cap);
  std::string text(reinterpret_cast<const char*>(record + at + 1), n);
  at += cap + 1;
  return text;
}

std::string text_or_empty(const char* s) {
  return s ? std::string(s) : std::string();
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the export names the launcher looks up
QV_EXPORT intptr_t QUORVIX_CLOSED_CALL InitGame(const char* client_key, const char* game_dir, const char* client_exe,
                                                const char* client_dat, intptr_t window, int32_t process_id) {
  if (!game_dir || !client_exe || !client_dat) return 0;
  Game g;
  g.folder = reference::native_path(game_dir);
  if (!g.folder.empty() && g.folder.back() != '/') g.folder += '/';
  if (g.folder.empty() || !reference::is_folder(g.folder)) return 0;
  g.client_exe = reference::native_path(client_exe);
  g.client_dat = reference::native_path(client_dat);
  std::lock_guard lock(games_mu);
  games().push_back(std::move(g));
  return static_cast<intptr_t>(games().size());
}

// NOLINTNEXTLINE(readability-identifier-naming): the export names the launcher looks up
QV_EXPORT int32_t QUORVIX_CLOSED_CALL UnpackGame(intptr_t handle, QvUnpackDoneFn done, QvUnpackProgressFn progress) {
  Game g;
  const bool known = find_game(handle, g);
  std::thread([known, g, done, progress] {
    if (!known) {
      if (done) done(-1);
      return;
    }
    int last = -1;
    auto report = [&](int percent) {
      if (percent == last) return;
      last = percent;
      if (progress) progress(0, percent);
    };
    report(0);
    if (std::FILE* f = reference::open_for_reading(g.client_dat)) {
      std::fseek(f, 0, SEEK_END);
      const long total = std::ftell(f);
      std::fseek(f, 0, SEEK_SET);
      std::vector<char> chunk(size_t{64} * 1024);
      long read = 0;
      for (size_t n; total > 0 && (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0;) {
        read += static_cast<long>(n);
        report(static_cast<int>(std::min<long>(100, read * 100 / total)));
      }
      std::fclose(f);
    }
    report(100);
    if (done) done(0);
  }).detach();
  return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming): the export names the launcher looks up
QV_EXPORT int32_t QUORVIX_CLOSED_CALL StartGame(intptr_t handle, const uint8_t* record, QvStartedFn started,
                                                int32_t wait_ms) {
  Game g;
  if (!record || !find_game(handle, g)) return -1;
  if (const char* forced = std::getenv("QUORVIX_BOX_START_RESULT"); forced && *forced) return std::atoi(forced);
  const std::string hex = wire::to_hex(std::string_view(reinterpret_cast<const char*>(record), 756));
  const int pid = reference::start_child(g.client_exe, {std::string(wire::kStartRecordArgument) + hex}, g.folder);
  if (pid <= 0) return -4;
  if (started) {
    std::thread([started, pid] { started(0, pid, "Client.exe", 0); }).detach();
  }
  return pid;
}

// NOLINTNEXTLINE(readability-identifier-naming): the export names the launcher looks up
QV_EXPORT int32_t QUORVIX_CLOSED_CALL RegisterAccount(const uint8_t* record174, const uint8_t* record101, char* out,
                                                      int32_t size) {
  if (!record174 || !record101) return 0;
  static constexpr size_t kFirst[] = {30, 16, 20, 14, 14, 20, 12, 40};
  static constexpr size_t kSecond[] = {20, 12, 10, 13, 20, 20};
  std::vector<std::string> fields;
  size_t at = 0;
  for (size_t cap : kFirst) fields.push_back(record_field(record174, at, cap));
  at = 0;
  for (size_t cap : kSecond) fields.push_back(record_field(record101, at, cap));
  if (fields[0].empty()) return 0;  // no account: nothing to register
  return put_request(wire::box_request('R', fields), out, size);
}

// NOLINTNEXTLINE(readability-identifier-naming): the export names the launcher looks up
QV_EXPORT int32_t QUORVIX_CLOSED_CALL ChangePassword(const char* account, const char* old_password,
                                                     const char* new_password, char* out, int32_t size) {
  if (!account || !*account) return 0;
  return put_request(wire::box_request('C', {account, text_or_empty(old_password), text_or_empty(new_password)}), out,
                     size);
}

// NOLINTNEXTLINE(readability-identifier-naming): the export names the launcher looks up
QV_EXPORT int32_t QUORVIX_CLOSED_CALL ForgotPassword(const char* account, const char* question1, const char* answer1,
                                                     const char* question2, const char* answer2, const char* birthday,
                                                     char* out, int32_t size) {
  if (!account || !*account) return 0;
  return put_request(
      wire::box_request('F', {account, text_or_empty(question1), text_or_empty(answer1), text_or_empty(question2),
                              text_or_empty(answer2), text_or_empty(birthday)}),
      out, size);
}

// NOLINTNEXTLINE(readability-identifier-naming): the export names the launcher looks up
QV_EXPORT void QUORVIX_CLOSED_CALL RandomCode(const int32_t* points, int32_t count, char* out, int32_t size) {
  std::vector<std::pair<int32_t, int32_t>> list;
  for (ptrdiff_t i = 0; points && i < count && i < 4096; ++i) list.emplace_back(points[2 * i], points[2 * i + 1]);
  put_request(wire::box_answer_request(list), out, size);
}

// Decodes the reply messages of `data`. A stream that ends inside a message is
// not consumed (0, nothing reported) so the caller can retry it with what
// follows; otherwise every message is reported in order and 1 returned.
// Garbage is consumed without a report, so it never blocks later replies; so is
// a pending message grown past 16 MiB. After a stream that ended inside a
// message, bytes that do not start a message are that message's continuation:
// they are not consumed either (0), because the caller hands them over alone
// first and only then joined to what it keeps; consuming them would drop the
// message's head with them.
// NOLINTNEXTLINE(readability-identifier-naming): the export names the launcher looks up
QV_EXPORT int32_t QUORVIX_CLOSED_CALL DecodeMessageStream(const uint8_t* data, int32_t length, QvBoxResultFn result) {
  static std::atomic<bool> inside_message{false};  // the last call ended inside a message
  if (!data || length <= 0) return 1;
  const auto stream = wire::split_box_stream(std::string_view(reinterpret_cast<const char*>(data), length));
  const bool big = length >= (16 << 20);
  if (stream.incomplete && !big) {
    inside_message = true;
    return 0;
  }
  if (inside_message && data[0] != '#' && stream.replies.empty() && !big) return 0;
  inside_message = false;
  for (const auto& r : stream.replies)
    if (result)
      result(r.kind, r.code, reinterpret_cast<const uint8_t*>(r.data.data()), static_cast<int32_t>(r.data.size()));
  return 1;
}
