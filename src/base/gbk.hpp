#pragma once
// GBK (code page 936) <-> UTF-8 at the edges of the core: UI toolkit, SQLite,
// HTTP bodies and file names. Conversion goes through the system's converter:
// iconv ("CP936") on Linux, the code page functions (936) on Windows.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix {

// Strict conversions: nullopt when the input is not valid in the source encoding
// or a character has no counterpart.
std::optional<std::string> try_gbk_to_utf8(std::string_view gbk);
std::optional<std::string> try_utf8_to_gbk(std::string_view utf8);

// Lenient conversions for display and storage: invalid sequences are replaced
// with '?' one byte at a time, so the result is never empty for non-empty input.
std::string gbk_to_utf8(std::string_view gbk);
std::string utf8_to_gbk(std::string_view utf8);

// What a conversion does with input it cannot convert.
enum class Unconvertible {
  fail,           // the conversion yields nullopt
  per_byte,       // every such input byte becomes one replacement
  per_utf8_char,  // UTF-8 input: a well-formed character the target lacks becomes
                  // one replacement, every malformed byte one replacement
};

// Bytes in one character set to another, both named as iconv knows them
// ("UTF-8", "CP936", "BIG5", ...); on Windows the names map to code pages. `replacement` is written as given, so it
// must already be in the target set. nullopt when iconv does not know one of
// the sets, or when input cannot be converted and `unconvertible` is fail.
// Descriptors are kept per thread, so calls may come from any thread.
std::optional<std::string> convert_charset(std::string_view from_charset, std::string_view to_charset,
                                           std::string_view bytes, Unconvertible unconvertible = Unconvertible::fail,
                                           std::string_view replacement = "?");

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when malformed
// or cut off.
inline size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s[0]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
  return n;
}

// GBK lead byte: the first byte of a double-byte character.
inline bool is_gbk_lead(unsigned char c) {
  return c >= 0x81 && c <= 0xFE;
}

// A GBK path text turned into a filesystem path (UTF-8 names on Linux), and back.
std::filesystem::path gbk_path(std::string_view gbk);
std::string path_gbk(const std::filesystem::path& p);

}  // namespace quorvix
