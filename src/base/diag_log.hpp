#pragma once
// The launcher's opt-in diagnostics log: one line per thing the launcher does
// (catalogue mode, list sources and outcomes, update tasks, launch steps,
// account request kinds), each prefixed with a UTC timestamp and an area.
//
// It is off until open_diag_log() names a file; while off, diag_log() does
// nothing and diag_log_enabled() is false, so callers may skip building a line.
// The file is created readable and writable by its owner alone (0600 on Linux)
// and lines are appended, never rewritten. Safe to call from any thread: a line
// is written whole under one lock, so lines of two threads never interleave.
//
// The log is process-wide on purpose: it is the one concern that every
// subsystem shares and none owns, and threading a sink through every service
// would widen every interface for a feature that is off in normal runs.
//
// What a caller writes must never hold a password, the connection settings,
// the download engine's secret or an account answer: log kinds, addresses of
// public files, result codes and counts.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvix {

// Starts writing to `file` (appending when it exists). An empty path turns the
// log off. On failure the log is off (also when another file was open) and
// `ec` says why.
bool open_diag_log(const std::filesystem::path& file, std::error_code& ec);
// Stops writing and closes the file.
void close_diag_log();
bool diag_log_enabled();
// Appends "<YYYY-MM-DDTHH:MM:SS.mmmZ> <area>: <text>\n". Bytes below 0x20 in
// `text` become spaces, so one call is always one line. Texts are written as
// given (GBK texts stay GBK).
void diag_log(std::string_view area, std::string_view text);

// The log file named by $QUORVIX_LOG, else `setting` (the `log_file` setting);
// empty when neither names one.
std::filesystem::path diag_log_file_from(const std::filesystem::path& setting);

}  // namespace quorvix

namespace quorvix {

// Opens the log named by $QUORVIX_LOG or `setting` and writes its first line.
// "" when the log is on or stays off by choice, else a message naming the file
// and why it could not be opened (the launcher runs on without a log).
std::string start_diag_log(const std::filesystem::path& setting);

}  // namespace quorvix
