#include "fetch_cmd.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/build_settings.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "net/http.hpp"

namespace {

constexpr const char* kFetchUsage =
    "usage: quorvix-tool fetch --op OP URL [--out FILE] [--method N] [--header LINE]...\n"
    "                          [--body TEXT] [--timeout S] [--ca-file FILE]\n"
    "OP: page_fetch url_fetch plain_get object_request session_request probe download\n"
    "Prints the status (or status text), the raw response headers, the cookies and\n"
    "then the body; probe prints the length, download (needs --out) the result.\n"
    "With --out the body goes to FILE instead of standard output. The certificate\n"
    "authority file comes from the settings (QUORVIX_SETTINGS) unless --ca-file is given.\n";

int usage_error(const std::string& why) {
  std::cerr << "quorvix-tool fetch: " << why << "\n" << kFetchUsage;
  return 2;
}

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

}  // namespace

int run_fetch_command(int argc, char** argv) {
  std::string op, url, out, headers, body, ca_file;
  bool have_ca = false;
  int method = 0;
  int timeout = 0;
  bool have_timeout = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kFetchUsage;
      return 0;
    }
    bool takes_value = a == "--op" || a == "--out" || a == "--method" || a == "--header" || a == "--body" ||
                       a == "--timeout" || a == "--ca-file";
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
  if (have_ca) {
    config.ca_file = ca_file;
  } else {
    auto loaded = quorvix::build_settings_from_environment();
    if (!loaded.error.empty()) {
      std::cerr << "quorvix-tool fetch: " << loaded.error << "\n";
      return 2;
    }
    config.ca_file = loaded.settings.ca_file;
  }
  quorvix::HttpClient client(config);

  quorvix::HttpRequest request;
  request.url = url;
  request.method = method;
  request.extra_headers = headers;
  request.body_text = body;
  if (have_timeout) request.timeout_s = timeout;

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
    std::string status = op == "object_request"    ? "Status: " + std::to_string(r.status) + "\r\n"
                         : op == "session_request" ? "Status: " + quorvix::gbk_to_utf8(r.status_text) + "\r\n"
                                                   : "";
    if (op == "session_request" && !r.location.empty()) status += "Location: " + r.location + "\r\n";
    if (!write_stdout(status) || !print_meta(r) || !emit_body(r.body, out)) return 1;
    return r.body.empty() && r.raw_headers.empty() ? 1 : 0;
  }
  if (op == "url_fetch" || op == "plain_get") {
    std::string bytes = op == "url_fetch" ? client.url_fetch(url) : client.plain_get(url);
    if (!emit_body(bytes, out)) return 1;
    return bytes.empty() ? 1 : 0;
  }
  if (op == "probe") {
    int64_t length = client.probe_content_length(url);
    std::cout << length << "\n";
    return length >= 0 ? 0 : 1;
  }
  if (op == "download") {
    if (out.empty()) return usage_error("download needs --out FILE");
    int64_t total = 0, received = 0;
    bool ok = client.download_to_file(url, out,
                                      [&](const std::filesystem::path&, int64_t t, int64_t so_far, int, int64_t,
                                          double) {
                                        total = t;
                                        received = so_far;
                                      });
    std::cout << (ok ? "ok" : "failed") << " " << received << " of " << total << " bytes\n";
    return ok ? 0 : 1;
  }
  return usage_error("unknown operation " + op);
}
