#include "list_cmd.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/app_settings.hpp"
#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "net/http.hpp"
#include "serverlist/list_http.hpp"
#include "serverlist/list_retrieval.hpp"
#include "serverlist/list_transport.hpp"
#include "serverlist/server_list.hpp"

namespace {

// The largest list file the tool reads. Lists are read whole and parse output
// grows with them; a real list is far below this.
constexpr size_t kMaxListFileBytes = size_t{256} << 20;

// The size given here repeats kMaxListFileBytes (256 << 20 = 268435456), as does the message in
// read_list_file; a change of the limit has to touch all three.
constexpr const char* kUsage =
    "usage: quorvix-tool list COMMAND ...\n"
    "  parse FILE              print the parsed list (GBK file) as JSON (UTF-8)\n"
    "  fetch SOURCE [BACKUP]   fetch as the launcher's first fetch does (primary, then\n"
    "                          backup); print the delivered list text, exit 1 when none\n"
    "  wrap FILE [OUT]         write the HTTP body form of the list: wrap start marker,\n"
    "                          hex of the packed list, wrap end marker\n"
    "  frame FILE [OUT]        write the TCP reply frame; a list without the plain marker\n"
    "                          is wrapped first so the launcher can unwrap it\n"
    "FILE must be a regular file of at most 256 MiB (268435456 bytes); a larger one\n"
    "is refused with exit code 1.\n"
    "Markers, RC4 key and scrambling constant come from the settings of the build\n"
    "(QUORVIX_SETTINGS).\n";

// Reads a list file whole: a regular file of at most kMaxListFileBytes. The open
// does not block (a FIFO in its place never holds the tool up) and the read
// stops one byte past the limit, so a file that grows meanwhile is still caught.
std::optional<std::string> read_list_file(const std::string& name) {
  uint64_t size = 0;
  bool not_regular = false;
  std::FILE* f = quorvix::open_regular_file(quorvix::gbk_path(quorvix::utf8_to_gbk(name)), &size, &not_regular);
  if (!f && !not_regular) {
    std::cerr << "cannot read " << name << "\n";
    return std::nullopt;
  }
  std::string out;
  bool ok = f != nullptr;
  if (!ok) std::cerr << name << " is not a regular file\n";
  if (ok && size <= kMaxListFileBytes) {
    // Room for the line breaks the parse adds (two bytes per line of 16 or
    // more), so the text is normalised where it lies instead of being held
    // twice while it grows; capacity never touched takes no memory.
    out.reserve(static_cast<size_t>(size) + static_cast<size_t>(size) / 8 + 2);
    out.resize(static_cast<size_t>(size) + 1);
    size_t got = 0;
    for (;;) {
      if (got == out.size()) out.resize(std::min(out.size() * 2, kMaxListFileBytes + 1));
      if (got == out.size()) break;
      const size_t n = std::fread(out.data() + got, 1, out.size() - got, f);
      if (n == 0 && std::ferror(f)) {
        std::cerr << "cannot read " << name << "\n";
        ok = false;
      }
      if (n == 0) break;
      got += n;
    }
    out.resize(got);
  }
  if (f) std::fclose(f);
  if (!ok) return std::nullopt;
  if (size > kMaxListFileBytes || out.size() > kMaxListFileBytes) {
    std::cerr << name << " is larger than the limit of 256 MiB (268435456 bytes) for a list file\n";
    return std::nullopt;
  }
  return out;
}

// JSON written as it goes, laid out as nlohmann's dump(2) lays it out, so the
// output of a list with a million servers never exists as a document in memory.
class JsonOut {
 public:
  // The size is checked only after a string has been appended, so the buffer can run past
  // kFlushAt; the reserve leaves 4096 bytes for that overshoot.
  explicit JsonOut(std::FILE* out) : out_(out) { buf_.reserve(kFlushAt + 4096); }
  // A failure here goes unreported, so a caller that needs the outcome must call flush() itself,
  // as parse does.
  ~JsonOut() { flush(); }
  JsonOut(const JsonOut&) = delete;
  JsonOut& operator=(const JsonOut&) = delete;
  // Each open bracket has one entry in first_, true until something is written inside it. The
  // number of entries is also the indent depth.
  void open(char bracket) {
    buf_ += bracket;
    first_.push_back(true);
  }
  void close(char bracket) {
    const bool empty = first_.back();
    // Popped before the line break so that the closing bracket lines up with the line that opened
    // it. An empty pair stays on one line, as [] or {}.
    first_.pop_back();
    if (!empty) newline();
    buf_ += bracket;
  }
  // Starts a member ("key": ) or an array element.
  void key(std::string_view name) {
    // Goes through element() for the comma and the indent. The caller must write exactly one value
    // straight after.
    element();
    string(name);
    buf_ += ": ";
  }
  void element() {
    if (!first_.back()) buf_ += ',';
    first_.back() = false;
    newline();
  }
  void string(std::string_view utf8) {
    buf_ += '"';
    for (char c : utf8) {
      // Plain char may be signed; without the cast a UTF-8 byte such as 0xE4 would compare as
      // negative, fall below 0x20 and be escaped as a control character.
      const auto u = static_cast<unsigned char>(c);
      switch (c) {
        case '"':
          buf_ += "\\\"";
          break;
        case '\\':
          buf_ += "\\\\";
          break;
        case '\b':
          buf_ += "\\b";
          break;
        case '\f':
          buf_ += "\\f";
          break;
        case '\n':
          buf_ += "\\n";
          break;
        case '\r':
          buf_ += "\\r";
          break;
        case '\t':
          buf_ += "\\t";
          break;
        default:
          if (u < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            buf_ += "\\u00";
            buf_ += kHex[u >> 4];
            buf_ += kHex[u & 15];
          } else {
            buf_ += c;
          }
      }
    }
    buf_ += '"';
    // Numbers and booleans skip this test, but each of them follows a key, and keys pass through
    // here, so the buffer stays bounded.
    if (buf_.size() >= kFlushAt) flush();
  }
  void gbk(std::string_view text) { string(quorvix::gbk_to_utf8(text)); }
  void number(int64_t v) { buf_ += std::to_string(v); }
  void boolean(bool v) { buf_ += v ? "true" : "false"; }
  // Written without escaping or commas, so it is only for text that is already in its final form.
  void raw(std::string_view text) { buf_ += text; }
  // False once a write failed.
  bool flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size()) ok_ = false;
    // Cleared after a failed write too, so memory does not grow while the remaining output is
    // produced; ok_ remembers the failure.
    buf_.clear();
    return ok_ && std::fflush(out_) == 0;
  }

 private:
  static constexpr size_t kFlushAt = size_t{1} << 16;
  void newline() {
    buf_ += '\n';
    // Two spaces per open bracket: three open brackets give six spaces.
    buf_.append(2 * first_.size(), ' ');
  }
  std::FILE* out_;
  std::string buf_;
  std::vector<bool> first_;
  bool ok_ = true;
};

// Writes one server as an object, with the members in the order of these lines. The comma operator
// keeps each key beside its value; the caller has already called element().
void entry_json(JsonOut& j, const quorvix::ServerEntry& e) {
  j.open('{');
  j.key("name"), j.gbk(e.name);
  j.key("extra1"), j.gbk(e.extra1);
  j.key("host"), j.gbk(e.host);
  j.key("port"), j.number(e.port);
  j.key("second_host"), j.gbk(e.second_host);
  j.key("group_number"), j.number(e.group_number);
  j.key("second_port"), j.number(e.second_port);
  j.key("extra2"), j.gbk(e.extra2);
  j.key("text_colour"), j.number(e.text_colour);
  j.key("back_colour"), j.number(e.back_colour);
  j.close('}');
}

int parse(const std::string& file) {
  quorvix::ListSetupValues values;
  quorvix::UpdateTaskList tasks;
  std::shared_ptr<const quorvix::ServerList> list;
  {
    auto text = read_list_file(file);
    if (!text) return 1;
    list = quorvix::parse_list_text(std::move(*text), values, tasks, /*before_first_selection=*/true);
  }  // the file's bytes go before the output is written; the list keeps its own
  // JsonOut writes to the same stdout through C stdio, so text still held by std::cout has to
  // leave first to keep its place.
  std::cout.flush();
  JsonOut j(stdout);
  j.open('{');
  j.key("groups");
  j.open('[');
  for (size_t g = 0; g < list->group_count(); ++g) {
    j.element();
    j.open('{');
    j.key("name"), j.gbk(list->group_name(g));
    j.key("group_number"), j.number(list->group_number(g));
    j.key("servers");
    j.open('[');
    for (size_t s = 0; s < list->group_size(g); ++s) {
      j.element();
      entry_json(j, list->server(g, s));
    }
    j.close(']');
    j.close('}');
  }
  j.close(']');
  const auto& s = values.setup;
  j.key("setup_read"), j.boolean(list->setup_read());
  j.key("setup");
  j.open('{');
  j.key("notice_url"), j.gbk(s.notice_url);
  j.key("homepage_url"), j.gbk(s.homepage_url);
  j.key("service_url"), j.gbk(s.service_url);
  j.key("contact_url"), j.gbk(s.contact_url);
  j.key("refresh_seconds"), j.number(s.refresh_seconds);
  j.key("auto_refresh"), j.number(s.auto_refresh);
  j.key("auto_select_zone"), j.gbk(s.auto_select_zone);
  j.key("use_own_key"), j.gbk(s.use_own_key);
  j.key("remember_zone"), j.number(s.remember_zone);
  j.close('}');
  j.key("item_colour_1"), j.gbk(values.item_colour_1);
  j.key("item_colour_2"), j.gbk(values.item_colour_2);
  j.key("client_key"), j.gbk(values.client_key);
  j.key("update_tasks");
  j.open('[');
  for (const auto& task : tasks) {
    j.element();
    j.open('{');
    j.key("kind"), j.number(task.kind);
    j.key("subdir"), j.gbk(task.subdir);
    j.key("name"), j.gbk(task.name);
    j.key("md5"), j.gbk(task.md5);
    j.key("url"), j.gbk(task.url);
    j.close('}');
  }
  j.close(']');
  // Groups named in "[expand]", in list order. Names are unique as GBK; after
  // the lenient conversion two may meet, and then the later value wins in the
  // earlier place, as an assignment by key would do: values are collected per
  // name (one hash lookup each) before anything is written.
  std::vector<std::pair<std::string, int>> expand;
  // Maps a converted name to its index in expand. If two names both convert to "?" with values 1
  // and 5, the output has a single "?" with 5, at the place of the first.
  std::unordered_map<std::string, size_t> place;
  for (size_t g = 0; g < list->group_count(); ++g) {
    const auto value = list->expand_value(g);
    if (!value) continue;
    std::string key = quorvix::gbk_to_utf8(std::string(list->group_name(g)));
    // expand.size() is the index the new entry is about to get. The map copies the key, which
    // leaves the original free to be moved into expand.
    auto [it, fresh] = place.try_emplace(key, expand.size());
    if (fresh)
      expand.emplace_back(std::move(key), *value);
    else
      expand[it->second].second = *value;
  }
  j.key("expand");
  j.open('{');
  for (const auto& [name, value] : expand) j.key(name), j.number(value);
  j.close('}');
  j.close('}');
  j.raw("\n");
  // The explicit flush brings any write failure, including earlier ones, into the exit code.
  return j.flush() ? 0 : 1;
}

// out_index is the position of the optional OUT argument: "list wrap a b" has argc 4, so index 3
// is present and the bytes go to b. Without it they go to standard output.
int write_out(const std::string& bytes, int argc, char** argv, int out_index) {
  if (argc > out_index) {
    if (!quorvix::write_file_atomic(quorvix::gbk_path(quorvix::utf8_to_gbk(argv[out_index])), bytes)) {
      std::cerr << "cannot write " << argv[out_index] << "\n";
      return 1;
    }
    return 0;
  }
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return std::cout.good() ? 0 : 1;
}

// One fetch on the calling thread: only a failure to create the client is told.
class FetchReport final : public quorvix::ListRetrievalOwner {
 public:
  void fetch_started() override {}
  void list_stored() override {}
  void client_create_failed() override { std::cerr << "cannot create the TCP client\n"; }
  quorvix::ListSources refresh_sources() override { return {}; }
};

}  // namespace

int run_list_command(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
  if (argc < 3) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string cmd = argv[1];
  if (cmd == "parse" && argc == 3) return parse(argv[2]);

  auto loaded = quorvix::app_settings_from_environment();
  if (!loaded) {
    std::cerr << "quorvix-tool list: " << loaded.error() << "\n";
    return 1;
  }
  const quorvix::ListTransport transport = quorvix::list_transport_from(loaded->lists);

  if (cmd == "fetch" && argc <= 4) {
    quorvix::SystemClock clock;
    quorvix::HttpClient http(quorvix::http_config(loaded->net));
    const quorvix::ClientListHttp list_http(http, quorvix::list_fetch_limits_from(loaded->lists));
    FetchReport report;
    quorvix::ListRetrievalConfig config;
    config.clock = &clock;
    config.transport = transport;
    config.fetch_deadline = std::chrono::milliseconds(loaded->lists.fetch_deadline_ms);
    quorvix::ListRetrieval retrieval(std::move(config), list_http, report);
    quorvix::ListSources sources{quorvix::utf8_to_gbk(argv[2]), argc == 4 ? quorvix::utf8_to_gbk(argv[3]) : "null"};
    retrieval.fetch_server_list(sources, retrieval.current_run());
    std::string text = retrieval.take_pending_list_text();
    if (text.empty()) {
      std::cerr << "no list delivered\n";
      return 1;
    }
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    return 0;
  }

  if ((cmd == "wrap" || cmd == "frame") && argc <= 4) {
    auto list = read_list_file(argv[2]);
    if (!list) return 1;
    const quorvix::ListMarkers markers = transport.markers();
    if (cmd == "wrap") return write_out(quorvix::wrap_list_payload(*list, markers), argc, argv, 3);
    std::string payload = (!markers.plain.empty() && list->find(markers.plain) != std::string::npos)
                              ? *list
                              : quorvix::wrap_list_payload(*list, markers);
    return write_out(quorvix::frame_list_reply(payload, transport.rc4_key), argc, argv, 3);
  }
  std::cerr << kUsage;
  return 2;
}
