#pragma once
// The list retrieval's HTTP operations on the launcher's HTTP engine.
#include <chrono>
#include <cstdint>

#include "net/http.hpp"
#include "serverlist/list_retrieval.hpp"

namespace quorvix {

struct ListSettings;

// The body cap of a list transfer: a peer that sends without end cannot make a
// fetch keep more than `max_body` bytes. (Its time is bounded by the retrieval's
// fetch deadline, handed to each transfer.)
struct ListFetchLimits {
  int64_t max_body = int64_t{128} << 20;
};
ListFetchLimits list_fetch_limits_from(const ListSettings& settings);

// The list transfers on `client`, which must outlive this. A transfer that did
// not complete (deadline, cap, stop, broken connection) gives its reason; an error
// status gives its body, which the retrieval unwraps like any (an empty one
// counts as no list).
class ClientListHttp final : public ListHttp {
 public:
  explicit ClientListHttp(const HttpClient& client, ListFetchLimits limits = {}) : client_(client), limits_(limits) {}
  std::string normalise_url(const std::string& source) const override;
  HttpResult<std::string> page_fetch(const std::string& url, std::stop_token stop,
                                     std::chrono::milliseconds time_left) const override;
  HttpResult<std::string> url_fetch(const std::string& url, std::stop_token stop,
                                    std::chrono::milliseconds time_left) const override;

 private:
  HttpRequest request_for(const std::string& url, std::stop_token stop, std::chrono::milliseconds time_left) const;

  const HttpClient& client_;
  ListFetchLimits limits_;
};

}  // namespace quorvix
