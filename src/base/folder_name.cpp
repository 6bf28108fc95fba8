#include "base/folder_name.hpp"

#include <array>
#include <optional>
#include <string>

#include "base/gbk.hpp"

namespace quorvix {
namespace {

bool is_reserved_device_name(std::string_view utf8) {
  // The device is named by what stands before the first dot, blanks after it
  // ignored ("nul .txt" is still the device).
  std::string_view stem = utf8.substr(0, utf8.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view f : kFixed)
    if (upper == f) return true;
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view digit = std::string_view(upper).substr(3);
  // COM1-9 and LPT1-9, also written with superscript one, two, three.
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

// U+E000 to U+F8FF: EE 80 80 to EF A3 BF in UTF-8.
bool has_private_use_character(std::string_view utf8) {
  for (size_t i = 0; i + 2 < utf8.size(); ++i) {
    const auto a = static_cast<unsigned char>(utf8[i]);
    const auto b = static_cast<unsigned char>(utf8[i + 1]);
    if (a == 0xEE || (a == 0xEF && b <= 0xA3)) return true;
  }
  return false;
}

// The sequence of `n` bytes at the start of `s`, its lead and trail bytes already
// checked, is well-formed: not an overlong form, not a surrogate, not past
// U+10FFFF. Windows cannot make a file name of anything else (the path
// conversion throws).
bool well_formed_sequence(std::string_view s, size_t n) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  const auto b1 = n > 1 ? static_cast<unsigned char>(s[1]) : 0;
  if (n == 2) return b0 >= 0xC2;
  if (n == 3) return !(b0 == 0xE0 && b1 < 0xA0) && !(b0 == 0xED && b1 >= 0xA0);
  if (n == 4) return b0 <= 0xF4 && !(b0 == 0xF0 && b1 < 0x90) && !(b0 == 0xF4 && b1 >= 0x90);
  return true;
}

}  // namespace

std::string_view describe(NameProblem problem) {
  switch (problem) {
    case NameProblem::empty:
      return "is empty";
    case NameProblem::not_gbk:
      return "has a byte or character without a GBK form";
    case NameProblem::not_utf8:
      return "is not well-formed UTF-8";
    case NameProblem::control:
      return "contains a control byte (NUL, tab, line break, ...)";
    case NameProblem::separator:
      return "contains a path separator (/ or \\)";
    case NameProblem::colon:
      return "contains \":\"";
    case NameProblem::wildcard:
      return "contains \"*\" or \"?\"";
    case NameProblem::trailing_dot:
      return "ends with a dot or a blank, or is of dots only";
    case NameProblem::reserved_device:
      return "is a Windows device name (CON, NUL, COM1, ...)";
  }
  return "is refused";
}

std::optional<NameProblem> plain_name_problem_utf8(std::string_view utf8) {
  if (utf8.empty()) return NameProblem::empty;
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = utf8_sequence_length(utf8.substr(i));
    if (n == 0 || !well_formed_sequence(utf8.substr(i), n)) return NameProblem::not_utf8;
    if (n == 1) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x20 || c == 0x7F) return NameProblem::control;
      if (c == '/' || c == '\\') return NameProblem::separator;
      if (c == ':') return NameProblem::colon;
      if (c == '*' || c == '?') return NameProblem::wildcard;
    }
    i += n;
  }
  if (utf8.back() == '.' || utf8.back() == ' ') return NameProblem::trailing_dot;
  if (is_reserved_device_name(utf8)) return NameProblem::reserved_device;
  return std::nullopt;
}

bool is_plain_name_utf8(std::string_view utf8) {
  return !plain_name_problem_utf8(utf8);
}

std::optional<NameProblem> folder_name_problem(std::string_view gbk) {
  if (gbk.empty()) return NameProblem::empty;
  for (size_t i = 0; i < gbk.size(); ++i) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) continue;
    if (!is_gbk_lead(c) || i + 1 >= gbk.size()) return NameProblem::not_gbk;
    const auto t = static_cast<unsigned char>(gbk[++i]);
    if (t < 0x40 || t == 0x7F || t == 0xFF) return NameProblem::not_gbk;
  }
  // A pair the code page leaves unassigned would not come back as itself. The
  // user-defined pairs are unassigned on one system and private-use characters
  // on another: refused on both, so a name passes or fails everywhere alike.
  const std::optional<std::string> utf8 = try_gbk_to_utf8(gbk);
  if (!utf8 || has_private_use_character(*utf8) ||
      try_utf8_to_gbk(*utf8) != std::optional<std::string>(std::string(gbk)))
    return NameProblem::not_gbk;
  return plain_name_problem_utf8(*utf8);
}

bool is_plain_folder_name(std::string_view gbk) {
  return !folder_name_problem(gbk);
}

}  // namespace quorvix
