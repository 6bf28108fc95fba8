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

std::string ClientListHttp::normalise_url(const std::string& source) const {
  return quorvix::normalise_url(source);
}

HttpRequest ClientListHttp::request_for(const std::string& url, std::stop_token stop,
                                        std::chrono::milliseconds time_left) const {
  HttpRequest request;
  request.url = url;
  request.deadline = time_left;
  request.max_body_bytes = limits_.max_body;
  request.stop = std::move(stop);
  return request;
}

HttpResult<std::string> ClientListHttp::page_fetch(const std::string& url, std::stop_token stop,
                                                   std::chrono::milliseconds time_left) const {
  return body_of(client_.page_fetch(request_for(url, std::move(stop), time_left)));
}

HttpResult<std::string> ClientListHttp::url_fetch(const std::string& url, std::stop_token stop,
                                                  std::chrono::milliseconds time_left) const {
  return body_of(client_.url_fetch(request_for(url, std::move(stop), time_left)));
}

}  // namespace quorvix
