#include "update/launcher_signature.hpp"

#include "net/http.hpp"
#include "ui/texts.hpp"
#include "update/signature.hpp"

namespace quorvix {

std::function<LauncherCheck(const Bytes& copy, const UpdateTask& task)> signed_launcher_check(Bytes public_key,
                                                                                              SignatureFetch fetch,
                                                                                              VersionRule rule) {
  return [key = std::move(public_key), fetch = std::move(fetch), rule = std::move(rule)](const Bytes& copy,
                                                                                         const UpdateTask& task) {
    LauncherCheck refused{false, ui::text(ui::Text::update_signature_refused)};
    const std::optional<Bytes> sig_file = fetch ? fetch(task.url + ".sig") : std::nullopt;
    if (!sig_file) return refused;
    const auto version = verify_launcher_copy(copy, *sig_file, key);
    if (!version) return refused;
    // Equal is accepted: installing the same version again is harmless. A running
    // version that does not parse cannot be compared and refuses every copy.
    const auto signed_version = parse_launcher_version(*version);
    const auto running = parse_launcher_version(rule.running);
    if (!rule.allow_downgrade && (!running || *signed_version < *running))
      return LauncherCheck{false, ui::text(ui::Text::update_downgrade_refused)};
    return LauncherCheck{};
  };
}

SignatureFetch signature_fetch_over(const HttpClient& http) {
  return [&http](const std::string& url) -> std::optional<Bytes> {
    HttpResult<Bytes> sig = http.plain_get(url, kSignatureFileMaxBytes);
    if (!sig || sig->empty()) return std::nullopt;
    return std::move(*sig);
  };
}

}  // namespace quorvix
