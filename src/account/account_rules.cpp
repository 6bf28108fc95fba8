#include <regex>

#include "account/account_ports.hpp"

namespace quorvix {

// Checks the form only, not the calendar: "2024/2/31" and "0/0/0" both pass, "2024/13/1" does not.
bool birthday_matches(std::string_view text) {
  static const std::regex pattern(
      R"(^(0|[1-9]\d{0,2}|[0-1]\d{3}|20\d{2}|20[0-4]\d|2050)/(\d|0\d|1[0-2])/(\d|[0-2]\d|3[0-1])$)");
  // The pattern admits at most 10 characters; longer texts never reach the engine.
  if (text.size() > 10) return false;
  return std::regex_match(text.begin(), text.end(), pattern);
}

bool has_chinese_character(std::string_view gbk) {
  auto in = [](unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; };
  size_t i = 0;
  while (i + 1 < gbk.size()) {
    const unsigned a = static_cast<unsigned char>(gbk[i]);
    const unsigned b = static_cast<unsigned char>(gbk[i + 1]);
    if ((in(a, 0xB0, 0xF7) && in(b, 0xA1, 0xFE)) || (in(a, 0x81, 0xA0) && (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE))) ||
        (in(a, 0xAA, 0xFE) && (in(b, 0x40, 0x7E) || in(b, 0x80, 0xA0))) || (in(a, 0xAA, 0xB0) && b == 0xA1))
      return true;
    // A pair with both high bits set is skipped whole, or its second byte would be read as a lead:
    // in A3 B0 A3 B1, stepping by one would find B0 A3 and report a Chinese character.
    i += (a & 0x80) && (b & 0x80) ? 2 : 1;
  }
  return false;
}

}  // namespace quorvix
