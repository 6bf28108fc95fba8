// The settings document is read from the file QUORVIX_SETTINGS names. Any bytes
// parse or are refused with a message; every typed reader either gives a value
// of its type and range, the same when asked again, or leaves the value as it
// was and records the error; and the whole settings reading never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_settings.hpp"
#include "base/gbk.hpp"
#include "base/settings_document.hpp"
#include "base/text.hpp"

namespace {

using quorvix::SettingsDocument;
using quorvix::SettingsStatus;

// Runs `read` twice on a value that starts as `initial`: a success gives the same
// value both times and passes `valid`; a failure leaves the value as it was.
template <class T, class Read, class Valid>
bool check_reader(const T& initial, Read read, Valid valid) {
  T first = initial, second = initial;
  const SettingsStatus a = read(first);
  const SettingsStatus b = read(second);
  if (a.has_value() != b.has_value() || first != second) std::abort();
  if (a ? !valid(first) : (first != initial || a.error().empty())) std::abort();
  return a.has_value();
}

void check_key(SettingsDocument& doc, const std::string& key) {
  const std::string sentinel = "\x01unchanged";
  std::string utf8;
  const bool is_text = check_reader(
      sentinel, [&](std::string& v) { return doc.path(key, v); }, [](const std::string&) { return true; });
  if (is_text) doc.path(key, utf8);
  // A text reads as GBK that converts back to the file's UTF-8.
  const bool is_gbk = check_reader(
      sentinel, [&](std::string& v) { return doc.text(key, v); },
      [&](const std::string& v) { return quorvix::try_gbk_to_utf8(v) == utf8; });
  if (is_gbk && !is_text) std::abort();
  check_reader(
      sentinel, [&](std::string& v) { return doc.hex_bytes(key, v); },
      [&](const std::string& v) { return quorvix::to_hex(v, false) == quorvix::ascii_lower(utf8); });
  for (const auto& range : {std::pair<int64_t, int64_t>{-5, 5}, {0, INT64_MAX}, {INT64_MIN, INT64_MAX}}) {
    const int64_t min = range.first, max = range.second;
    check_reader(
        int64_t{7}, [&](int64_t& v) { return doc.integer(key, min, max, v); },
        [&](int64_t v) { return v >= min && v <= max; });
    check_reader(
        std::map<std::string, int64_t>{{"\x01", 7}}, [&](auto& v) { return doc.integer_map(key, min, max, v); },
        [&](const auto& v) {
          for (const auto& [name, n] : v)
            if (n < min || n > max) return false;
          return true;
        });
  }
  check_reader(
      std::vector<std::string>{sentinel}, [&](auto& v) { return doc.path_list(key, v); },
      [](const auto&) { return true; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = SettingsDocument::parse(text);
  if (!doc) {
    if (doc.error().empty()) std::abort();
    return 0;
  }
  const std::vector<std::string> keys = doc->unknown_keys();
  for (const std::string& key : keys) {
    if (!doc->contains(key)) std::abort();
    check_key(*doc, key);
  }
  // Every key was asked for; no value has every type, so some reader failed on
  // each key and the document holds an error once it has a key.
  if (!doc->unknown_keys().empty() || !doc->check_all_known()) std::abort();
  if (doc->status().has_value() != keys.empty()) std::abort();

  auto fresh = SettingsDocument::parse(text);
  const auto settings = quorvix::read_app_settings(*fresh);
  if (!settings && settings.error().empty()) std::abort();
  return 0;
}
