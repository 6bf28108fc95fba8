#include "update/launcher_signature.hpp"

#include "net/http.hpp"
#include "ui/texts.hpp"
#include "update/signature.hpp"

namespace quorvix {

std::function<LauncherCheck(const Bytes& copy, const UpdateTask& task)> signed_launcher_check(Bytes public_key,
                                                                                              SignatureFetch fetch) {
  return [key = std::move(public_key), fetch = std::move(fetch)](const Bytes& copy, const UpdateTask& task) {
    const std::optional<Bytes> sig_file = fetch ? fetch(task.url + ".sig") : std::nullopt;
    const std::optional<Bytes> sig = sig_file ? parse_signature_file(*sig_file) : std::nullopt;
    if (sig && verify_signature(key, copy, *sig)) return LauncherCheck{};
    return LauncherCheck{false, ui::text(ui::Text::update_signature_refused)};
  };
}

SignatureFetch signature_fetch_over(const HttpClient& http) {
  return [&http](const std::string& url) -> std::optional<Bytes> {
    Bytes sig = http.plain_get(url, kSignatureFileMaxBytes);
    if (sig.empty()) return std::nullopt;
    return sig;
  };
}

}  // namespace quorvix
