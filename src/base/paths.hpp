#pragma once
// File names and standard streams, the same on every system.
//  - Texts in the core name files in UTF-8; a std::filesystem::path built from a
//    plain std::string is read in the system's narrow code page on Windows, so every
//    conversion between the two goes through path_from_utf8 / path_to_utf8.
//  - Files are always read and written as bytes (no newline translation).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvix {

std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& p);

// Renames `from` to `to`, replacing `to` if it exists, in one step: a reader sees
// either the old or the new file. On Windows the new name is flushed before the
// call returns. False (and `ec` set) when the rename did not happen.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// fopen for a path, always in binary mode and never inherited by started
// programs. `mode` is "rb", "wb" or "ab" (a "b" is added when missing).
std::FILE* open_file(const std::filesystem::path& p, const char* mode);

// Opens a regular file for reading (binary). Never blocks on a FIFO or device in
// its place: those, and folders, give nullptr with `*not_regular` set. `*size` is
// the file's size when it opened.
std::FILE* open_regular_file(const std::filesystem::path& p, uint64_t* size, bool* not_regular);

// Renames `from` to `to` only when `to` does not exist; false when it does or the
// rename failed.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates an empty file that must not exist yet; false when it exists or cannot be
// made. Claims a name no other writer can share.
bool create_new_file(const std::filesystem::path& p);

// Creates `p` for writing ("wb"), only when nothing is there: an existing file or
// a link (even a dangling one) in its place gives nullptr, so the bytes never go
// through a name someone else prepared. `owner_only`: readable and writable by
// this user alone from the start (0600 on Linux). On Linux the descriptor also
// reads (fileno, pread).
std::FILE* open_new_file(const std::filesystem::path& p, bool owner_only = false);

// Opens an existing regular file for appending; nullptr when `p` is a link, a
// folder or anything but a plain file, so an append never leaves the file the
// caller made.
std::FILE* open_regular_file_for_append(const std::filesystem::path& p);

// Flushes a closed file's content to disk.
bool sync_file(const std::filesystem::path& p);

// Makes standard input, output and error carry bytes unchanged ("\n" stays "\n").
void set_binary_stdio();

// The program's arguments in UTF-8 (argv[0] first). On Windows they are read from
// the wide command line, since argv holds them in the narrow code page.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace quorvix
