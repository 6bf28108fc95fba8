#pragma once
// Text at the toolkit edge. wx leaves the C library locale at "C", where a wxString
// built from a narrow literal loses every non-ASCII character: build strings only
// from UTF-8 through these helpers, and read them back the same way.
#include <string>
#include <string_view>

#include <wx/string.h>

#include "base/gbk.hpp"

namespace quorvix::gui {

inline wxString wx_utf8(std::string_view utf8) {
  return wxString::FromUTF8(utf8.data(), utf8.size());
}
inline wxString wx_gbk(std::string_view gbk) {
  return wx_utf8(gbk_to_utf8(gbk));
}
inline std::string utf8_of(const wxString& s) {
  const wxScopedCharBuffer buf = s.utf8_str();
  return std::string(buf.data(), buf.length());
}
inline std::string gbk_of(const wxString& s) {
  return utf8_to_gbk(utf8_of(s));
}

}  // namespace quorvix::gui
