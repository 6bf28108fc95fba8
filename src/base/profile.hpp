#pragma once
// Windows private-profile (INI) files, read and written with the same rules the
// client and operators' tools use:
//  - section and key names match without ASCII case, leading blanks ignored;
//  - the first matching section and the first matching key in it win;
//  - the value is the text after the first "=", trimmed, with one pair of
//    enclosing double (or single) quotes removed; at most 10239 bytes are returned;
//  - lines end with CR LF, LF or CR.
// Texts are GBK bytes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix {

// Lookup in profile text held in memory. nullopt when the section or key is absent.
std::optional<std::string> profile_lookup(std::string_view text, std::string_view section, std::string_view key);
// Like GetPrivateProfileString: the value, or `fallback` when absent.
std::string profile_get(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view fallback = {});
// Like GetPrivateProfileInt: c_atoi of the value, or fallback when the key is
// absent or its value is empty.
int profile_get_int(std::string_view text, std::string_view section, std::string_view key, int fallback);

// Returns `text` with key=value set in section (the first matching key replaced in
// place; otherwise appended to the first matching section; otherwise a new section
// appended). Line breaks written are CR LF. Names and values the format cannot
// hold (a line break anywhere, an empty name, "]" in the section, "=" in the key
// or a key starting with "[" or ";") leave the text unchanged.
std::string profile_set(std::string_view text, std::string_view section, std::string_view key, std::string_view value);
// Reads `file` (missing is empty), sets the key, writes atomically. False on failure,
// on a file that exists but cannot be read, and on names or values refused above.
bool profile_write(const std::filesystem::path& file, std::string_view section, std::string_view key,
                   std::string_view value);
// Reads the file and looks a key up; the file missing is the same as the key missing.
std::string profile_read(const std::filesystem::path& file, std::string_view section, std::string_view key,
                         std::string_view fallback = {});

}  // namespace quorvix
