/*
 * Keeps one process-wide log file behind a mutex that opening, closing, querying and writing all
 * take. A null file pointer is the off state, in which a write returns before it builds a line.
 * Start-up picks the file, opens it and writes the first line through the same path as later ones.
 */
#include "base/diag_log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/paths.hpp"
#include "base/private_append_file.hpp"

namespace quorvix {
namespace {

struct DiagLog {
  std::mutex mutex;
  std::unique_ptr<PrivateAppendFile> file;  // null while the log is off
};

DiagLog& the_log() {
  // Made on first use, so logging also works while other static objects are still being
  // constructed.
  static DiagLog log;
  return log;
}

std::string timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
#ifdef _WIN32
  // The Windows C runtime keeps gmtime's result per thread.
  if (const std::tm* t = std::gmtime(&secs)) utc = *t;
#else
  gmtime_r(&secs, &utc);
#endif
  char buf[40];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
  // Overwrites the terminating null left by strftime; 7 ms becomes ".007Z".
  std::snprintf(buf + n, sizeof buf - n, ".%03dZ", static_cast<int>(ms));
  return buf;
}

}  // namespace

bool open_diag_log(const std::filesystem::path& file, std::error_code& ec) {
  ec.clear();
  std::unique_ptr<PrivateAppendFile> opened;
  // Opened before the lock is taken, so writers do not wait on the file system.
  if (!file.empty()) opened = open_private_append_file(file, ec);
  DiagLog& log = the_log();
  const std::lock_guard lock(log.mutex);
  log.file = std::move(opened);  // a file that could not be opened turns the log off
  return !ec;
}

void close_diag_log() {
  DiagLog& log = the_log();
  const std::lock_guard lock(log.mutex);
  log.file.reset();
}

bool diag_log_enabled() {
  DiagLog& log = the_log();
  const std::lock_guard lock(log.mutex);
  return log.file != nullptr;
}

void diag_log(std::string_view area, std::string_view text) {
  DiagLog& log = the_log();
  const std::lock_guard lock(log.mutex);
  if (!log.file) return;
  // Stamped under the lock, so lines are appended in the order their times were read.
  std::string line = timestamp();
  // The 4 covers the space, the colon with its space, and the newline.
  line.reserve(line.size() + area.size() + text.size() + 4);
  line += ' ';
  line += area;
  line += ": ";
  // Without the cast, GBK bytes from 0x80 up would be negative where char is signed and turn into
  // spaces.
  for (const char c : text) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  line += '\n';
  log.file->append(line);
}

std::filesystem::path diag_log_file_from(const std::filesystem::path& setting) {
  const char* env = std::getenv("QUORVIX_LOG");
  // An empty variable counts as unset, so it cannot switch off a log that the setting names.
  if (env != nullptr && *env != '\0') return path_from_utf8(env);
  return setting;
}

}  // namespace quorvix

namespace quorvix {

std::string start_diag_log(const std::filesystem::path& setting) {
  const std::filesystem::path file = diag_log_file_from(setting);
  if (file.empty()) return {};
  std::error_code ec;
  if (!open_diag_log(file, ec)) return "log file " + path_to_utf8(file) + ": " + ec.message();
  diag_log("start", "log opened");
  return {};
}

}  // namespace quorvix
