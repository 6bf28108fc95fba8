#include "serverlist/list_http.hpp"

#include "serverlist/list_settings.hpp"

namespace quorvix {
namespace {

// An error status still hands its body to the unwrap (which decides); a transfer
// that did not complete gives its reason.
HttpResult<std::string> body_of(HttpResponse response) {
  const HttpErrorKind kind = response.error.kind;
  if (kind != HttpErrorKind::none && kind != HttpErrorKind::http_status)
    return tl::unexpected(std::move(response.error));
  return std::move(response.body);
}

}  // namespace

ListFetchLimits list_fetch_limits_from(const ListSettings& settings) {
  return ListFetchLimits{settings.max_body};
}

ListHttp list_http_from(const HttpClient& client, ListFetchLimits limits) {
  auto request_for = [limits](const std::string& url, std::stop_token stop, std::chrono::milliseconds time_left) {
    HttpRequest request;
    request.url = url;
    request.deadline = time_left;
    request.max_body_bytes = limits.max_body;
    request.stop = std::move(stop);
    return request;
  };
  ListHttp http;
  http.normalise_url = [](const std::string& source) { return normalise_url(source); };
  http.page_fetch = [&client, request_for](const std::string& url, std::stop_token stop,
                                           std::chrono::milliseconds time_left) {
    return body_of(client.page_fetch(request_for(url, std::move(stop), time_left)));
  };
  http.url_fetch = [&client, request_for](const std::string& url, std::stop_token stop,
                                          std::chrono::milliseconds time_left) {
    return body_of(client.url_fetch(request_for(url, std::move(stop), time_left)));
  };
  return http;
}

}  // namespace quorvix
