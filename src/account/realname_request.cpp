#include "account/realname_request.hpp"

namespace quorvix {

HttpResult<std::string> realname_request(const HttpClient& http, const std::string& url, const std::string& body_gbk,
                                         std::stop_token stop) {
  HttpRequest request;
  request.url = url;
  request.method = HttpMethod::post;
  request.body_text = body_gbk;
  request.extra_headers = "Content-Type: application/json";
  request.max_body_bytes = kRealnameReplyMaxBytes;
  request.stop = std::move(stop);
  HttpResponse response = http.object_request(request);
  const HttpErrorKind kind = response.error.kind;
  if (response.body.empty() && kind != HttpErrorKind::none && kind != HttpErrorKind::http_status)
    return tl::unexpected(std::move(response.error));
  return std::string(std::move(response.body));
}

}  // namespace quorvix
