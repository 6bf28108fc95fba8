#include "fetch_cmd.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/app_settings.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "net/http.hpp"
#include "net/net_settings.hpp"
#include "ui/texts.hpp"

namespace {

constexpr const char* kFetchUsage =
    "usage: quorvix-tool fetch --op OP URL [--out FILE] [--method N] [--header LINE]...\n"
    "                          [--body TEXT] [--timeout S] [--ca-file FILE] [--max-body N]\n"
    "OP: page_fetch url_fetch plain_get object_request session_request probe download\n"
    "Prints the status (or status text), the raw response headers, the cookies and\n"
    "then the body; probe prints the length, download (needs --out) the result.\n"
    "With --out the body goes to FILE instead of standard output. plain_get writes\n"
    "the body as it arrives, so standard output may hold part of a failed one.\n"
    "The certificate authority file and the cap on a body held in memory (every\n"
    "OP but plain_get and download) come from the settings (QUORVIX_SETTINGS)\n"
    "unless --ca-file or --max-body (bytes) is given.\n";

int usage_error(const std::string& why) {
  std::cerr << "quorvix-tool fetch: " << why << "\n" << kFetchUsage;
  return 2;
}

// A short count from fwrite is a failure, and so is a failed flush, since buffered bytes may meet
// their error just then.
bool write_stdout(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

// Body to --out (atomically) or to standard output.
bool emit_body(const std::string& body, const std::string& out) {
  if (out.empty()) return write_stdout(body);
  if (!quorvix::write_file_atomic(out, body)) {
    std::cerr << "quorvix-tool fetch: cannot write " << out << "\n";
    return false;
  }
  return true;
}

// Flushing after each chunk passes the bytes on as they arrive and ties a full disk to the chunk
// that hit it.
bool write_all(std::FILE* f, quorvix::BytesView bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
}

// plain_get with the body written out as it arrives rather than after the
// whole of it is in memory: to standard output, or to a temporary sibling of
// `out` that replaces it once the body is complete (on failure `out` stays as
// it was). Standard output may have taken part of a body that then failed.
int stream_plain_get(const quorvix::HttpClient& client, const std::string& url, const std::string& out) {
  std::FILE* f = stdout;
  const std::filesystem::path target = quorvix::path_from_utf8(out);
  std::filesystem::path temp;
  if (!out.empty()) {
    temp = quorvix::temp_sibling(target);
    f = quorvix::open_file(temp, "wb");
    if (!f) {
      std::cerr << "quorvix-tool fetch: cannot write " << out << "\n";
      return 1;
    }
  }
  int64_t received = 0;
  bool write_failed = false;
  bool ok = client
                .plain_get_streamed(url,
                                    [&](quorvix::BytesView chunk, int64_t) {
                                      if (!write_all(f, chunk)) {
                                        write_failed = true;
                                        return false;
                                      }
                                      received += static_cast<int64_t>(chunk.size());
                                      return true;
                                    })
                .has_value();
  if (!out.empty()) {
    if (std::fclose(f) != 0) write_failed = true;
    std::error_code ec;
    bool replaced = ok && !write_failed && quorvix::replace_file(temp, target, ec);
    if (!replaced) {
      std::filesystem::remove(temp, ec);
      if (ok) write_failed = true;
      ok = false;
    }
  }
  if (write_failed) std::cerr << "quorvix-tool fetch: cannot write " << (out.empty() ? "standard output" : out) << "\n";
  return ok && received > 0 ? 0 : 1;
}

// What session_request's status shows: the status line, or the numbered text
// of the step that failed.
std::string session_status(const quorvix::HttpResponse& r) {
  using quorvix::ui::Text;
  static const std::pair<quorvix::SessionFailure, Text> texts[] = {
      {quorvix::SessionFailure::no_service, Text::session_error_700},
      {quorvix::SessionFailure::bad_address, Text::session_error_701},
      {quorvix::SessionFailure::session, Text::session_error_702},
      {quorvix::SessionFailure::connect, Text::session_error_703},
      {quorvix::SessionFailure::request, Text::session_error_704},
      {quorvix::SessionFailure::time_limits, Text::session_error_705},
      {quorvix::SessionFailure::credentials, Text::session_error_707},
      {quorvix::SessionFailure::cookies, Text::session_error_708},
      {quorvix::SessionFailure::redirects, Text::session_error_709},
      {quorvix::SessionFailure::headers, Text::session_error_710},
      {quorvix::SessionFailure::send, Text::session_error_711},
      {quorvix::SessionFailure::no_response, Text::session_error_712},
      {quorvix::SessionFailure::read, Text::session_error_713},
  };
  for (const auto& [failure, id] : texts)
    if (failure == r.session_failure) return quorvix::ui::text(id);
  return r.status_text;
}

}  // namespace

int run_fetch_command(int argc, char** argv) {
  std::string op, url, out, headers, body, ca_file;
  bool have_ca = false;
  int method = 0;
  int timeout = 0;
  bool have_timeout = false;
  long long max_body = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kFetchUsage;
      return 0;
    }
    bool takes_value = a == "--op" || a == "--out" || a == "--method" || a == "--header" || a == "--body" ||
                       a == "--timeout" || a == "--ca-file" || a == "--max-body";
    if (takes_value) {
      if (i + 1 >= argc) return usage_error(a + " needs a value");
      std::string v = argv[++i];
      if (a == "--op") op = v;
      if (a == "--out") out = v;
      if (a == "--method") method = std::atoi(v.c_str());
      if (a == "--header") headers += (headers.empty() ? "" : "\r\n") + quorvix::utf8_to_gbk(v);
      if (a == "--body") body = quorvix::utf8_to_gbk(v);
      if (a == "--timeout") {
        timeout = std::atoi(v.c_str());
        have_timeout = true;
      }
      if (a == "--max-body") {
        max_body = std::atoll(v.c_str());
        if (max_body <= 0) return usage_error("--max-body needs a number of bytes above 0");
      }
      if (a == "--ca-file") {
        ca_file = v;
        have_ca = true;
      }
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("unknown option " + a);
    } else if (url.empty()) {
      url = a;
    } else {
      return usage_error("more than one URL");
    }
  }
  if (op.empty() || url.empty()) return usage_error("--op and URL are required");

  quorvix::HttpConfig config;
  if (!have_ca || max_body == 0) {
    auto loaded = quorvix::app_settings_from_environment();
    if (!loaded) {
      std::cerr << "quorvix-tool fetch: " << loaded.error() << "\n";
      return 1;
    }
    config = quorvix::http_config(loaded->net);
  }
  if (have_ca) config.ca_file = ca_file;
  if (max_body > 0) config.max_body_bytes = max_body;
  quorvix::HttpClient client(config);

  quorvix::HttpRequest request;
  request.url = url;
  request.method = quorvix::http_method_from_int(method);
  request.extra_headers = headers;
  request.body_text = body;
  if (have_timeout) request.timeout = std::chrono::seconds(timeout);

  // Why a transfer did not complete, on standard error (standard output keeps
  // what the operation returned).
  auto report_error = [](const quorvix::HttpError& e) {
    if (!e.failed()) return;
    std::cerr << "quorvix-tool fetch: " << quorvix::http_error_name(e.kind);
    if (e.kind == quorvix::HttpErrorKind::http_status) std::cerr << " " << e.status;
    if (!e.detail.empty()) std::cerr << " (" << e.detail << ")";
    std::cerr << "\n";
  };

  // Raw headers, the cookies the operation derived, a blank line; the body follows.
  auto print_meta = [](const quorvix::HttpResponse& r) {
    std::string meta = r.raw_headers.empty() ? "" : r.raw_headers + "\r\n";
    if (!r.cookies.empty()) meta += "Cookies: " + r.cookies + "\r\n";
    meta += "\r\n";
    return write_stdout(quorvix::gbk_to_utf8(meta));
  };

  if (op == "page_fetch" || op == "object_request" || op == "session_request") {
    quorvix::HttpResponse r;
    if (op == "page_fetch") r = client.page_fetch(request);
    if (op == "object_request") r = client.object_request(request);
    if (op == "session_request") r = client.session_request(request);
    report_error(r.error);
    std::string status = op == "object_request"    ? "Status: " + std::to_string(r.status) + "\r\n"
                         : op == "session_request" ? "Status: " + quorvix::gbk_to_utf8(session_status(r)) + "\r\n"
                                                   : "";
    if (op == "session_request" && !r.location.empty()) status += "Location: " + r.location + "\r\n";
    if (!write_stdout(status) || !print_meta(r) || !emit_body(r.body, out)) return 1;
    return r.body.empty() && r.raw_headers.empty() ? 1 : 0;
  }
  if (op == "url_fetch") {
    quorvix::HttpResponse r = client.url_fetch(request);
    report_error(r.error);
    const std::string& bytes = r.body;
    if (!emit_body(bytes, out)) return 1;
    return bytes.empty() ? 1 : 0;
  }
  if (op == "plain_get") return stream_plain_get(client, url, out);
  if (op == "probe") {
    const quorvix::HttpResult<int64_t> length = client.probe_content_length(url);
    if (!length) report_error(length.error());
    std::cout << (length ? *length : -1) << "\n";
    return length ? 0 : 1;
  }
  if (op == "download") {
    if (out.empty()) return usage_error("download needs --out FILE");
    int64_t total = 0, received = 0;
    const quorvix::HttpResult<void> got = client.download_to_file(
        url, out, [&](const std::filesystem::path&, int64_t t, int64_t so_far, int, int64_t, double) {
          total = t;
          received = so_far;
        });
    if (!got) report_error(got.error());
    const bool ok = got.has_value();
    std::cout << (ok ? "ok" : "failed") << " " << received << " of " << total << " bytes\n";
    return ok ? 0 : 1;
  }
  return usage_error("unknown operation " + op);
}
