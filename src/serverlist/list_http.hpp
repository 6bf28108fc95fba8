#pragma once
// The list retrieval's HTTP operations on the launcher's HTTP engine.
#include <chrono>
#include <cstdint>

#include "net/http.hpp"
#include "serverlist/list_retrieval.hpp"

namespace quorvix {

struct BuildSettings;

// Bounds of one list fetch: a peer that drips bytes or sends without end cannot
// hold a fetch past `deadline` or make it keep more than `max_body` bytes.
struct ListFetchLimits {
  std::chrono::milliseconds deadline{30'000};
  int64_t max_body = int64_t{128} << 20;
};
ListFetchLimits list_fetch_limits_from(const BuildSettings& settings);

// `client` must outlive the returned functions. An empty body, and any transfer
// that did not complete (deadline, cap, stop, broken connection), count as failure.
ListHttp list_http_from(const HttpClient& client, ListFetchLimits limits = {});

}  // namespace quorvix
