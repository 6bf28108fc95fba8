#include "web_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "base/gbk.hpp"
#include "base/text.hpp"

namespace quorvix::testbed {
namespace {

// "endless" is a size no transfer reaches (and a Content-Length a client can still read).
constexpr size_t kEndless = size_t{1} << 62;

size_t param_size(const httplib::Request& req, const char* name, size_t fallback) {
  if (!req.has_param(name)) return fallback;
  const std::string value = req.get_param_value(name);
  if (value == "endless") return kEndless;
  return std::strtoull(value.c_str(), nullptr, 10);
}

// Bytes [offset, offset + length) of a files.json of `size` bytes: a complete
// manifest whose last member is padding, so it stays valid JSON at any size.
void fill_manifest(std::string& out, size_t offset, size_t length, size_t size) {
  static const std::string head =
      R"({"updatetime":"1","load_dll_md5":"A1","load_dll_downurl":"http://u/Load.dll","pad":")";
  static const std::string tail = R"("})";
  size = std::max(size, head.size() + tail.size());
  out.resize(std::min(length, size - std::min(offset, size)));
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t at = offset + i;
    out[i] = at < head.size() ? head[at] : at >= size - tail.size() ? tail[at - (size - tail.size())] : 'a';
  }
}

// Pattern bytes for generated bodies.
void fill_pattern(std::string& out, size_t offset, size_t length) {
  // Each byte depends only on its absolute offset, so pieces and ranges fetched separately join
  // up. Offset 25 with length 3 gives "zab".
  out.resize(length);
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>('a' + (offset + i) % 26);
}

// Takes the path without its leading slash. Whole parts are compared, so "a/../b" is refused while
// "a..b" passes. A NUL is refused because a C string would end there and name a different file.
bool path_is_safe(std::string_view rel) {
  for (const std::string& part : split_gbk(rel, "/"))
    if (part == ".." || part == ".") return false;
  return rel.find('\\') == std::string_view::npos && rel.find('\0') == std::string_view::npos;
}

constexpr size_t kWorkers = 32;

}  // namespace

std::string WebService::start(const nlohmann::json& config, const ServiceContext& context) {
  if (!config.is_object()) return "the web part must be an object";
  config_ = config;
  scenario_dir_ = context.scenario_dir;
  if (config_.contains("root")) {
    root_ = config_["root"].get<std::string>();
    if (root_.is_relative()) root_ = scenario_dir_ / root_;
  }
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  // One worker per connection a segmented download opens (up to 16 at once) and
  // room to spare: the library's default of 8 leaves the last segments queued
  // behind idle keep-alive connections until those time out (5 s).
  httplib::Server& server = server_.server();
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // As production web servers answer on keep-alive connections: a response's
  // headers and body go out at once, not held apart by the small-segment rule
  // until the client's delayed acknowledgement (40 ms per small file).
  server.set_tcp_nodelay(true);
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  server.Patch(".*", handler);
  return server_.start(config_, context, "web");
}

void WebService::stop() {
  server_.stop();
}

nlohmann::json WebService::ports() const {
  return server_.ports();
}

// Exceptions from the serve_ methods, such as a JSON value of the wrong type, become a 500 with
// the message as the body, so a scenario mistake shows up in the response.
void WebService::handle(const httplib::Request& req, httplib::Response& res) {
  try {
    // A client that percent-encodes the whole address (the launcher's download
    // fallbacks do) sends "/_t/bytes%3Fsize%3DN": the test endpoints read the
    // decoded "?" as the start of the query, as if it had been sent plainly.
    if (const auto q = req.path.find('?'); q != std::string::npos && req.path.starts_with("/_t/")) {
      // The request is const, so the split is made on a copy: the path "/_t/bytes?size=5" becomes
      // "/_t/bytes" with size=5. If no endpoint takes the copy, the original goes through the
      // usual order.
      httplib::Request plain = req;
      plain.path = req.path.substr(0, q);
      httplib::detail::parse_query_text(req.path.substr(q + 1), plain.params);
      if (serve_test_endpoint(plain, res)) return;
    }
    // The order decides who wins a shared path. With "lookup" configured and its default start
    // path, a page configured for "/" is not reached.
    if (serve_test_endpoint(req, res) || serve_lookup(req, res) || serve_page(req, res) || serve_static(req, res))
      return;
  } catch (const std::exception& e) {
    res.status = 500;
    res.set_content(std::string("testbed: ") + e.what(), "text/plain");
    return;
  }
  res.status = 404;
  res.set_content("not found", "text/plain");
}

// A page given as a plain string is short for an HTML body with the default status. The object
// form picks its body from body_hex, then body_file, then body, and the first one present wins.
bool WebService::serve_page(const httplib::Request& req, httplib::Response& res) {
  if (!config_.contains("pages") || !config_["pages"].contains(req.path)) return false;
  const nlohmann::json& page = config_["pages"][req.path];
  if (page.is_string()) {
    res.set_content(page.get<std::string>(), "text/html");
    return true;
  }
  std::string body;
  if (page.contains("body_hex")) {
    from_hex(page["body_hex"].get<std::string>(), body);
  } else if (page.contains("body_file")) {
    std::filesystem::path f = page["body_file"].get<std::string>();
    if (f.is_relative()) f = scenario_dir_ / f;
    // The file is read again for each request, so an edit shows without a restart.
    std::ifstream in(f, std::ios::binary);
    body.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    body = page.value("body", "");
  }
  // This applies to whichever source gave the body, so the source must be UTF-8. Bytes that are
  // already GBK need "encoding" left out.
  if (page.value("encoding", "utf-8") == "gbk") body = utf8_to_gbk(body);
  res.status = page.value("status", 200);
  // Headers are pairs in an array, and emplace adds to a multimap, so a name may occur more than
  // once, as Set-Cookie does.
  if (page.contains("headers"))
    for (const auto& h : page["headers"]) res.headers.emplace(h.at(0).get<std::string>(), h.at(1).get<std::string>());
  res.set_content(body, page.value("content_type", "text/html").c_str());
  return true;
}

bool WebService::serve_lookup(const httplib::Request& req, httplib::Response& res) {
  if (!config_.contains("lookup")) return false;
  const nlohmann::json& lk = config_["lookup"];
  std::string start_path = lk.value("start_path", "/");
  std::string lookup_path = lk.value("lookup_path", "/ic.asp");
  if (req.path == start_path) {
    std::string page = "<html><head><title>IP</title></head><body>\r\n";
    if (lk.value("frame", true))
      page += "<iframe src=\"//127.0.0.1:" + std::to_string(server_.http_port()) + lookup_path +
              "\" width=\"100%\" height=\"60\"></iframe>\r\n";
    page += std::string(lk.value("start_padding", size_t{0}), ' ');
    page += "</body></html>\r\n";
    res.set_content(page, "text/html; charset=utf-8");
    return true;
  }
  if (req.path == lookup_path) {
    std::string page = "<html><head><meta charset=\"utf-8\"><title>您的IP地址是：" + lk.value("address", "") +
                       "</title></head><body>\n<p>来自：" + lk.value("region", "") +
                       (lk.value("region_same_line", false) ? "" : "\n") + "</p>\n</body></html>\n";
    res.set_content(page, "text/html; charset=utf-8");
    return true;
  }
  return false;
}

bool WebService::serve_test_endpoint(const httplib::Request& req, httplib::Response& res) {
  const std::string& p = req.path;
  if (!p.starts_with("/_t/")) return false;
  if (p.starts_with("/_t/status/")) {
    res.status = std::atoi(p.c_str() + 11);
    res.set_content("status " + std::to_string(res.status), "text/plain");
  } else if (p == "/_t/redirect") {
    res.status = static_cast<int>(param_size(req, "code", 302));
    res.set_header("Location", req.get_param_value("to"));
    res.set_content("moved", "text/plain");
  } else if (p == "/_t/cookies") {
    for (size_t i = 0; i < req.get_param_value_count("set"); ++i)
      res.headers.emplace("Set-Cookie", req.get_param_value("set", i));
    res.set_content("cookies", "text/plain");
  } else if (p == "/_t/nolength") {
    size_t size = param_size(req, "size", 1000);
    bool chunked = req.get_param_value("mode") == "chunked";
    auto provider = [size, chunked](size_t offset, httplib::DataSink& sink) {
      if (offset >= size) {
        if (!chunked) return false;  // ends the connection, which ends the body
        sink.done();
        return true;
      }
      std::string chunk;
      fill_pattern(chunk, offset, std::min<size_t>(size - offset, size_t{64} * 1024));
      return sink.write(chunk.data(), chunk.size());
    };
    if (chunked)
      res.set_chunked_content_provider("application/octet-stream", provider);
    else
      res.set_content_provider("application/octet-stream", provider);
  } else if (p == "/_t/manifest") {
    size_t size = param_size(req, "size", 1000);
    const std::string mode = req.get_param_value("mode");
    auto piece = [size](size_t offset, httplib::DataSink& sink) {
      std::string chunk;
      fill_manifest(chunk, offset, size_t{64} * 1024, size);
      if (chunk.empty()) return false;
      return sink.write(chunk.data(), chunk.size());
    };
    if (mode == "chunked") {
      res.set_chunked_content_provider("application/json", [piece](size_t offset, httplib::DataSink& sink) {
        if (!piece(offset, sink)) sink.done();
        return true;
      });
    } else if (mode == "close") {
      res.set_content_provider("application/json", piece);
    } else {
      res.set_content_provider(size, "application/json",
                               [piece](size_t offset, size_t, httplib::DataSink& sink) { return piece(offset, sink); });
    }
  } else if (p == "/_t/headers") {
    size_t count = param_size(req, "count", 10);
    size_t size = std::max<size_t>(1, param_size(req, "size", 64));
    for (size_t i = 0; i < count; ++i) res.headers.emplace("X-Filler-" + std::to_string(i), std::string(size, 'h'));
    res.set_content("headers", "text/plain");
  } else if (p == "/_t/slow") {
    size_t size = param_size(req, "size", 100000);
    size_t chunk = std::max<size_t>(1, param_size(req, "chunk", 1000));
    auto delay = std::chrono::milliseconds(param_size(req, "delay_ms", 100));
    res.set_content_provider(size, "application/octet-stream",
                             [chunk, delay](size_t offset, size_t length, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(delay);
                               std::string piece;
                               fill_pattern(piece, offset, std::min(chunk, length));
                               return sink.write(piece.data(), piece.size());
                             });
  } else if (p == "/_t/short") {
    size_t announce = param_size(req, "announce", 1000);
    size_t send = std::min(param_size(req, "send", 500), announce);
    res.set_content_provider(announce, "application/octet-stream",
                             [send](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= send) return false;  // drop the connection
                               std::string piece;
                               fill_pattern(piece, offset, send - offset);
                               return sink.write(piece.data(), piece.size());
                             });
  } else if (p == "/_t/bytes") {
    size_t size = param_size(req, "size", 1000);
    // An empty provider would leave the length out; an empty body keeps it.
    if (size == 0) {
      res.set_content("", "application/octet-stream");
      return true;
    }
    res.set_content_provider(size, "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               std::string piece;
                               fill_pattern(piece, offset, std::min<size_t>(length, size_t{256} * 1024));
                               return sink.write(piece.data(), piece.size());
                             });
  } else if (p == "/_t/stall") {
    // The first `first` GETs of this query send the headers and then nothing for
    // hold_ms before dropping the connection; later ones get the whole body.
    // With `agent`, every GET whose User-Agent starts with it stalls instead, and
    // only those.
    size_t size = param_size(req, "size", 100000);
    size_t first = param_size(req, "first", 1);
    auto hold = std::chrono::milliseconds(param_size(req, "hold_ms", 5000));
    bool stall = false;
    if (req.has_param("agent")) {
      stall = req.method == "GET" && req.get_header_value("User-Agent").starts_with(req.get_param_value("agent"));
    } else if (req.method == "GET") {
      std::lock_guard lock(stall_mu_);
      // Keyed by the parameters, so the encoded and the plain address count together.
      std::string key;
      for (const auto& [k, v] : req.params) key += k + "=" + v + "&";
      stall = static_cast<size_t>(++stall_counts_[key]) <= first;
    }
    res.set_content_provider(size, "application/octet-stream",
                             [stall, hold](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (stall) {
                                 std::this_thread::sleep_for(hold);
                                 return false;
                               }
                               std::string piece;
                               fill_pattern(piece, offset, std::min<size_t>(length, size_t{256} * 1024));
                               return sink.write(piece.data(), piece.size());
                             });
  } else if (p == "/_t/echo") {
    res.set_content(req.body, "application/octet-stream");
  } else {
    return false;
  }
  return true;
}

bool WebService::serve_static(const httplib::Request& req, httplib::Response& res) {
  if (root_.empty() || req.path.empty() || req.path[0] != '/') return false;
  std::string rel = req.path.substr(1);
  if (rel.empty()) rel = "index.html";
  if (!path_is_safe(rel)) return false;
  std::filesystem::path file = root_ / rel;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  const auto size = static_cast<size_t>(st.st_size);
  // A strong validator, as production servers give one, so a client may fetch
  // byte ranges of one version of the file.
  res.set_header("ETag", "\"" + std::to_string(st.st_ino) + "-" + std::to_string(st.st_size) + "-" +
                             std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\"");
  if (size == 0) {
    ::close(fd);
    res.set_content("", "application/octet-stream");
    return true;
  }
  auto shared_fd = std::shared_ptr<int>(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  res.set_content_provider(size, "application/octet-stream",
                           [shared_fd](size_t offset, size_t length, httplib::DataSink& sink) {
                             std::string piece(std::min<size_t>(length, size_t{256} * 1024), '\0');
                             ssize_t n = ::pread(*shared_fd, piece.data(), piece.size(), static_cast<off_t>(offset));
                             if (n <= 0) return false;
                             return sink.write(piece.data(), static_cast<size_t>(n));
                           });
  return true;
}

}  // namespace quorvix::testbed
