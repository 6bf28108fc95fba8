#include "serverlist/list_http.hpp"

namespace quorvix {

ListHttp list_http_from(const HttpClient& client) {
  ListHttp http;
  http.normalise_url = [](const std::string& source) { return normalise_url(source); };
  http.page_fetch = [&client](const std::string& url) -> std::optional<std::string> {
    HttpRequest request;
    request.url = url;
    HttpResponse response = client.page_fetch(request);
    if (response.body.empty()) return std::nullopt;
    return std::move(response.body);
  };
  http.url_fetch = [&client](const std::string& url) -> std::optional<std::string> {
    Bytes body = client.url_fetch(url);
    if (body.empty()) return std::nullopt;
    return body;
  };
  return http;
}

}  // namespace quorvix
