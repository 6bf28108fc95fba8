#pragma once
// One HTTP request as a client put it on the wire, and its one-line JSON form, in
// which a testbed running as a separate process hands its recorded requests to a
// test program (one that cannot run the testbed in-process, e.g. a Windows build
// under wine). Plain C++ and JSON only, so it builds for either system.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::testbed {

struct RecordedRequest {
  std::string service;               // name of the service that received it
  std::string scheme;                // "http" or "https" (or a TCP service's own tag)
  std::string request_line;          // "GET /x HTTP/1.1"
  std::vector<std::string> headers;  // header lines in order, as sent
  std::string raw_head;              // request line and header lines, byte for byte, with the closing blank line
  std::string body;

  std::string method() const;
  std::string target() const;  // "/x?y=1"
  std::string path() const;    // target without the query
  // Value of the first header with that name (case-insensitive), trimmed; "" when absent.
  std::string header(std::string_view name) const;
  // Header names in order, as sent.
  std::vector<std::string> header_names() const;
};

// One line of JSON without a line break. Bytes that are not text (a GBK body, a
// binary upload) are kept exactly: the head and the body travel as hex.
std::string to_json_line(const RecordedRequest& request);
// nullopt for a line that is not one to_json_line() wrote (e.g. cut short while
// the writer was still appending it).
std::optional<RecordedRequest> from_json_line(std::string_view line);

}  // namespace quorvix::testbed
