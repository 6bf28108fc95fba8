#pragma once
// The player's public address and region from a public IP-lookup service,
// cut out of its pages between fixed markers.
#include <chrono>
#include <string>

#include "net/http.hpp"

namespace quorvix {

struct PublicAddress {
  std::string address;  // GBK; empty when the service did not answer as expected
  std::string region;   // GBK; likewise
};

// Reads the start page (an http address, a setting), follows its frame to the
// lookup page and cuts address and region out of it. Every failure gives empty
// texts. Each of the two requests ends within `deadline` (a peer that drips
// bytes cannot hold it longer); call from any thread.
PublicAddress lookup_public_address(const HttpClient& http, const std::string& start_page,
                                    std::chrono::milliseconds deadline = std::chrono::seconds(30));

}  // namespace quorvix
