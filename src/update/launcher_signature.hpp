#pragma once
// The signature check of downloaded launcher copies, which the update host
// answers check_launcher_copy with. With an update public key set, a copy is
// installed only when the detached signature at the task's address + ".sig"
// verifies over the copy's bytes and version, and that version is not older
// than the running launcher's (unless downgrades are allowed); a missing,
// unreadable, unversioned or wrong signature, or an older version, refuses it,
// and the running launcher stays.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/bytes.hpp"
#include "update/update_task.hpp"
#include "update/update_worker.hpp"

namespace quorvix {

class HttpClient;

// Fetches a small file (the ".sig"); empty or nullopt when it cannot be had.
using SignatureFetch = std::function<std::optional<Bytes>(const std::string& url)>;

struct VersionRule {
  std::string running;           // this launcher's version
  bool allow_downgrade = false;  // an older copy may be installed
};

// The check for `public_key` (32 bytes). The refusal reason is the
// catalogue's update_signature_refused, or update_downgrade_refused for a
// signed copy older than `rule.running` (GBK). Runs on the update worker.
std::function<LauncherCheck(const Bytes& copy, const UpdateTask& task)> signed_launcher_check(Bytes public_key,
                                                                                              SignatureFetch fetch,
                                                                                              VersionRule rule);

// Largest ".sig" file read: a signature file is well under a kilobyte, so a
// larger body is no signature and is refused unread.
inline constexpr int64_t kSignatureFileMaxBytes = int64_t{16} << 10;

// The ".sig" fetch over `http` (plain_get, at most kSignatureFileMaxBytes);
// `http` must outlive the function.
SignatureFetch signature_fetch_over(const HttpClient& http);

}  // namespace quorvix
