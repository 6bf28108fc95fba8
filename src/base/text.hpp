#pragma once
// Text rules shared by every subsystem: GBK-aware splitting and searching,
// C-style number conversion, hexadecimal, trimming and ASCII case.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix {

// Splits at every occurrence of `sep` (one or more bytes), stepping over GBK
// double-byte characters whole, so a separator byte that is the trail byte of a
// character never splits. Empty parts before a separator are kept; an empty
// remainder after the last separator is dropped (so "a|b|" gives {"a","b"} and
// "a||b" gives {"a","","b"}). An empty text gives no parts.
std::vector<std::string> split_gbk(std::string_view text, std::string_view sep);

// Position of `needle` in `text`, only at character boundaries (never starting on
// a GBK trail byte), from `from` on; npos when absent.
size_t find_gbk(std::string_view text, std::string_view needle, size_t from = 0);

// C's atoi: optional leading blanks, optional sign, leading decimal digits; empty
// or non-numeric gives 0. Overflow saturates to the int range.
int c_atoi(std::string_view text);
int64_t c_atoll(std::string_view text);

// True when text is a plain decimal number: one or more ASCII digits, nothing else.
bool is_plain_decimal(std::string_view text);

// Lower/upper case of ASCII letters only; GBK double-byte characters unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

// Trims ASCII blanks (space, tab, CR, LF) from both ends.
std::string_view trim_ascii(std::string_view text);

// Uppercase hexadecimal of bytes; decoding accepts either case and fails (returns
// false) on an odd length or a non-hex character.
std::string to_hex(std::string_view bytes, bool upper = true);
bool from_hex(std::string_view hex, std::string& out);

// Text up to the first NUL byte.
std::string_view until_nul(std::string_view bytes);

// Replaces every occurrence of `from` by `to` (byte-wise).
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace quorvix
