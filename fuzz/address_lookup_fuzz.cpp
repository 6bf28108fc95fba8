// The public address lookup reads two pages of an outside service: a start page
// that frames the lookup page, and the lookup page, from which the address and
// the region are cut. The input is the lookup page's body, served from a
// loopback server behind a fixed start page (whose frame is written without
// its scheme, as such pages do). Whatever the body, the lookup ends, and each
// text it cuts stops before its end mark.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/gbk.hpp"
#include "net/address_lookup.hpp"
#include "raw_response_server.hpp"

namespace {

std::string page(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quorvix::fuzz::RawResponseServer start, lookup;
  static const quorvix::HttpClient http;
  static const bool ready = [] {
    start.set_response(page("<html><body><iframe src=\"//127.0.0.1:" + std::to_string(lookup.port()) +
                            "/ic.asp\" frameborder=\"0\"></iframe></body></html>"));
    return true;
  }();
  (void)ready;
  lookup.set_response(page(std::string_view(reinterpret_cast<const char*>(data), size)));
  const quorvix::PublicAddress found =
      quorvix::lookup_public_address(http, start.address("/"), std::chrono::milliseconds(2000));
  if (found.address.find("</title>") != std::string::npos || found.region.find("\n</p>") != std::string::npos)
    std::abort();
  return 0;
}
