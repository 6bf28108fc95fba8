// Profile text comes from server lists and from files operators write.
// Input: section NUL key NUL value NUL text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/profile.hpp"

namespace {
std::string_view take(std::string_view& in) {
  size_t nul = in.find('\0');
  std::string_view part = in.substr(0, nul);
  in.remove_prefix(nul == std::string_view::npos ? in.size() : nul + 1);
  return part;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view section = take(in);
  std::string_view key = take(in);
  std::string_view value = take(in);
  std::string_view text = in;

  auto found = quorvix::profile_lookup(text, section, key);
  if (found && found->size() > 10239) std::abort();
  (void)quorvix::profile_get_int(text, section, key, 0);

  std::string edited = quorvix::profile_set(text, section, key, value);
  if (edited != text) {
    // An accepted edit must be found again by the same names.
    auto back = quorvix::profile_lookup(edited, section, key);
    if (!back) std::abort();
  }
  return 0;
}
