#pragma once
// The real-name request of from_zhuce: a JSON body POSTed to the real-name
// service; its reply is a small JSON object.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "net/http.hpp"

namespace quorvix {

// A reply is a JSON object of two short members; a larger body is no reply.
inline constexpr int64_t kRealnameReplyMaxBytes = int64_t{64} << 10;

// POSTs `body_gbk` with "Content-Type: application/json" (object_request) and
// returns the reply body, also that of an error status; the error when no whole
// reply arrived (unreachable, cut off, over kRealnameReplyMaxBytes, stopped).
// Blocks for the exchange; any thread.
HttpResult<std::string> realname_request(const HttpClient& http, const std::string& url, const std::string& body_gbk,
                                         std::stop_token stop = {});

}  // namespace quorvix
