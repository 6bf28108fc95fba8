#pragma once
// The list retrieval's HTTP operations on the launcher's HTTP engine.
#include <chrono>
#include <cstdint>

#include "net/http.hpp"
#include "serverlist/list_retrieval.hpp"

namespace quorvix {

struct BuildSettings;

// The body cap of a list transfer: a peer that sends without end cannot make a
// fetch keep more than `max_body` bytes. (Its time is bounded by the retrieval's
// fetch deadline, handed to each transfer.)
struct ListFetchLimits {
  int64_t max_body = int64_t{128} << 20;
};
ListFetchLimits list_fetch_limits_from(const BuildSettings& settings);

// `client` must outlive the returned functions. An empty body, and any transfer
// that did not complete (deadline, cap, stop, broken connection), count as failure.
ListHttp list_http_from(const HttpClient& client, ListFetchLimits limits = {});

}  // namespace quorvix
