// Character set conversion through the Windows code page functions. Every
// conversion decodes to UTF-16 and encodes from it; strictness comes from
// MB_ERR_INVALID_CHARS on the way in and WC_NO_BEST_FIT_CHARS plus the "default
// character used" report on the way out, so nothing is silently approximated.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "base/gbk.hpp"

namespace quorvix {
namespace {

// UTF-16 and UTF-32 are not code pages MultiByteToWideChar handles; they are
// converted here. Everything else is a code page number.
enum class Kind { code_page, utf16le, utf16be, utf32le, utf32be };

struct Charset {
  Kind kind = Kind::code_page;
  UINT code_page = 0;
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<Charset> charset(std::string_view name) {
  struct Named {
    const char* name;
    Charset set;
  };
  static const Named kNames[] = {
      {"UTF-8", {Kind::code_page, CP_UTF8}},     {"UTF8", {Kind::code_page, CP_UTF8}},
      {"UTF-7", {Kind::code_page, CP_UTF7}},     {"CP936", {Kind::code_page, 936}},
      {"GBK", {Kind::code_page, 936}},           {"GB2312", {Kind::code_page, 936}},
      {"EUC-CN", {Kind::code_page, 936}},        {"GB18030", {Kind::code_page, 54936}},
      {"BIG5", {Kind::code_page, 950}},          {"BIG-5", {Kind::code_page, 950}},
      {"CP950", {Kind::code_page, 950}},         {"SHIFT_JIS", {Kind::code_page, 932}},
      {"SHIFT-JIS", {Kind::code_page, 932}},     {"SJIS", {Kind::code_page, 932}},
      {"CP932", {Kind::code_page, 932}},         {"EUC-JP", {Kind::code_page, 20932}},
      {"ISO-2022-JP", {Kind::code_page, 50220}}, {"EUC-KR", {Kind::code_page, 51949}},
      {"CP949", {Kind::code_page, 949}},         {"ISO-8859-1", {Kind::code_page, 28591}},
      {"LATIN1", {Kind::code_page, 28591}},      {"US-ASCII", {Kind::code_page, 20127}},
      {"ASCII", {Kind::code_page, 20127}},       {"UTF-16LE", {Kind::utf16le, 0}},
      {"UTF-16BE", {Kind::utf16be, 0}},          {"UTF-32LE", {Kind::utf32le, 0}},
      {"UTF-32BE", {Kind::utf32be, 0}},
  };
  const std::string n = upper(name);
  for (const Named& e : kNames) {
    if (n != e.name) continue;
    if (e.set.kind != Kind::code_page || ::IsValidCodePage(e.set.code_page)) return e.set;
    // A system without the EUC-KR table: code page 949 writes the same bytes for
    // every character EUC-KR has, and reads EUC-KR text the same.
    if (e.set.code_page == 51949 && ::IsValidCodePage(949)) return Charset{Kind::code_page, 949};
    return std::nullopt;  // the system lacks this set
  }
  // "CP1252", "WINDOWS-1252": the number names the code page.
  for (std::string_view prefix : {"CP", "WINDOWS-"}) {
    if (n.size() > prefix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
        n.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      UINT cp = static_cast<UINT>(std::stoul(n.substr(prefix.size())));
      if (::IsValidCodePage(cp)) return Charset{Kind::code_page, cp};
    }
  }
  return std::nullopt;
}

// Code pages for which the "default character used" report and
// WC_NO_BEST_FIT_CHARS are not allowed; they hold every character anyway.
bool is_unicode_page(UINT cp) {
  return cp == CP_UTF8 || cp == CP_UTF7 || cp == 54936;
}

// Bytes of one character at the start of `s` in the source set, 0 when there is
// no complete character there.
size_t unit_length(const Charset& set, std::string_view s, const CPINFO& info) {
  switch (set.kind) {
    case Kind::utf16le:
    case Kind::utf16be: {
      if (s.size() < 2) return 0;
      const auto hi = static_cast<unsigned char>(set.kind == Kind::utf16le ? s[1] : s[0]);
      if (hi >= 0xD8 && hi <= 0xDB) return s.size() >= 4 ? 4 : 0;
      return 2;
    }
    case Kind::utf32le:
    case Kind::utf32be:
      return s.size() >= 4 ? 4 : 0;
    case Kind::code_page:
      break;
  }
  if (set.code_page == CP_UTF8) return utf8_sequence_length(s);
  if (set.code_page == CP_UTF7) return s.size();  // stateful: converted whole only
  const auto c = static_cast<unsigned char>(s[0]);
  if (set.code_page == 54936 && s.size() >= 4 && c >= 0x81 && s[1] >= '0' && s[1] <= '9') return 4;
  if (info.MaxCharSize > 1 && ::IsDBCSLeadByteEx(set.code_page, c)) return s.size() >= 2 ? 2 : 0;
  return 1;
}

// Decodes the whole of `in`; nullopt when any of it is invalid.
std::optional<std::wstring> decode(const Charset& set, std::string_view in) {
  std::wstring out;
  if (in.empty()) return out;
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(in[i])); };
  switch (set.kind) {
    case Kind::utf16le:
    case Kind::utf16be: {
      if (in.size() % 2) return std::nullopt;
      for (size_t i = 0; i < in.size(); i += 2)
        out.push_back(static_cast<wchar_t>(set.kind == Kind::utf16le ? u(i) | u(i + 1) << 8 : u(i) << 8 | u(i + 1)));
      if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, out.data(), static_cast<int>(out.size()), nullptr, 0,
                                nullptr, nullptr) == 0)
        return std::nullopt;  // an unpaired surrogate
      return out;
    }
    case Kind::utf32le:
    case Kind::utf32be: {
      if (in.size() % 4) return std::nullopt;
      for (size_t i = 0; i < in.size(); i += 4) {
        uint32_t cp = set.kind == Kind::utf32le ? u(i) | u(i + 1) << 8 | u(i + 2) << 16 | u(i + 3) << 24
                                                : u(i) << 24 | u(i + 1) << 16 | u(i + 2) << 8 | u(i + 3);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (cp >= 0x10000) {
          cp -= 0x10000;
          out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
          out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
          out.push_back(static_cast<wchar_t>(cp));
        }
      }
      return out;
    }
    case Kind::code_page:
      break;
  }
  // UTF-7 does not accept MB_ERR_INVALID_CHARS.
  const DWORD flags = set.code_page == CP_UTF7 ? 0 : MB_ERR_INVALID_CHARS;
  const int n = ::MultiByteToWideChar(set.code_page, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(set.code_page, flags, in.data(), static_cast<int>(in.size()), out.data(), n);
  return out;
}

// Encodes the whole of `in`; nullopt when a character has no counterpart.
std::optional<std::string> encode(const Charset& set, std::wstring_view in) {
  std::string out;
  if (in.empty()) return out;
  switch (set.kind) {
    case Kind::utf16le:
    case Kind::utf16be:
      for (wchar_t w : in) {
        const auto v = static_cast<uint16_t>(w);
        const char lo = static_cast<char>(v & 0xFF), hi = static_cast<char>(v >> 8);
        if (set.kind == Kind::utf16le) {
          out += lo;
          out += hi;
        } else {
          out += hi;
          out += lo;
        }
      }
      return out;
    case Kind::utf32le:
    case Kind::utf32be:
      for (size_t i = 0; i < in.size(); ++i) {
        uint32_t cp = static_cast<uint16_t>(in[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size()) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint16_t>(in[++i]) - 0xDC00);
        }
        for (int b = 0; b < 4; ++b) {
          const int shift = set.kind == Kind::utf32le ? 8 * b : 8 * (3 - b);
          out += static_cast<char>((cp >> shift) & 0xFF);
        }
      }
      return out;
    case Kind::code_page:
      break;
  }
  const bool unicode = is_unicode_page(set.code_page);
  const DWORD flags = set.code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : unicode ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used = unicode ? nullptr : &used_default;
  const int n =
      ::WideCharToMultiByte(set.code_page, flags, in.data(), static_cast<int>(in.size()), nullptr, 0, nullptr, used);
  if (n <= 0 || used_default) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  ::WideCharToMultiByte(set.code_page, flags, in.data(), static_cast<int>(in.size()), out.data(), n, nullptr, used);
  return out;
}

}  // namespace

std::optional<std::string> convert_charset(std::string_view from_charset, std::string_view to_charset,
                                           std::string_view bytes, Unconvertible unconvertible,
                                           std::string_view replacement) {
  const auto from = charset(from_charset);
  const auto to = charset(to_charset);
  if (!from || !to) return std::nullopt;

  // The whole text at once: the common case, and the only one for stateful sets.
  if (auto wide = decode(*from, bytes)) {
    if (auto out = encode(*to, *wide)) return out;
  }
  if (unconvertible == Unconvertible::fail) return std::nullopt;

  // Character by character, replacing what cannot be converted.
  CPINFO info{};
  if (from->kind == Kind::code_page) ::GetCPInfo(from->code_page, &info);
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const std::string_view rest = bytes.substr(i);
    const size_t len = unit_length(*from, rest, info);
    if (len > 0) {
      if (auto wide = decode(*from, rest.substr(0, len))) {
        if (auto piece = encode(*to, *wide)) {
          out += *piece;
          i += len;
          continue;
        }
      }
    }
    size_t skip = unconvertible == Unconvertible::per_utf8_char ? utf8_sequence_length(rest) : 0;
    if (skip == 0) skip = 1;
    out.append(replacement);
    i += skip;
  }
  return out;
}

}  // namespace quorvix
