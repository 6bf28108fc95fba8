#pragma once
// The list retrieval's HTTP operations on the launcher's HTTP engine.
#include "net/http.hpp"
#include "serverlist/list_retrieval.hpp"

namespace quorvix {

// `client` must outlive the returned functions. An empty body counts as failure.
ListHttp list_http_from(const HttpClient& client);

}  // namespace quorvix
