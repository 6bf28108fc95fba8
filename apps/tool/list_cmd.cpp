#include "list_cmd.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <cstring>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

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

using nlohmann::ordered_json;

// The largest list file the tool reads. Lists are read whole and parse output
// grows with them; a real list is far below this.
constexpr size_t kMaxListFileBytes = size_t{256} << 20;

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

std::string u8(const std::string& gbk) {
  return quorvix::gbk_to_utf8(gbk);
}

ordered_json entry_json(const quorvix::ServerEntry& e) {
  return ordered_json{{"name", u8(e.name)},
                      {"extra1", u8(e.extra1)},
                      {"host", u8(e.host)},
                      {"port", e.port},
                      {"second_host", u8(e.second_host)},
                      {"group_number", e.group_number},
                      {"second_port", e.second_port},
                      {"extra2", u8(e.extra2)},
                      {"text_colour", e.text_colour},
                      {"back_colour", e.back_colour}};
}

int parse(const std::string& file) {
  auto text = read_list_file(file);
  if (!text) return 1;
  quorvix::ListSetupValues values;
  quorvix::UpdateTaskList tasks;
  auto parsed = quorvix::parse_list_text(*text, values, tasks, /*before_first_selection=*/true);
  ordered_json out;
  ordered_json groups = ordered_json::array();
  for (const auto& g : parsed.lines.groups.groups()) {
    ordered_json servers = ordered_json::array();
    for (const auto& s : g.servers) servers.push_back(entry_json(s));
    ordered_json group = ordered_json::object();
    group["name"] = u8(g.name);
    group["group_number"] = g.group_number;
    group["servers"] = std::move(servers);
    groups.push_back(std::move(group));
  }
  out["groups"] = std::move(groups);
  const auto& s = values.setup;
  out["setup_read"] = parsed.setup_read;
  out["setup"] = {{"notice_url", u8(s.notice_url)},
                  {"homepage_url", u8(s.homepage_url)},
                  {"service_url", u8(s.service_url)},
                  {"contact_url", u8(s.contact_url)},
                  {"refresh_seconds", s.refresh_seconds},
                  {"auto_refresh", s.auto_refresh},
                  {"auto_select_zone", u8(s.auto_select_zone)},
                  {"use_own_key", u8(s.use_own_key)},
                  {"remember_zone", s.remember_zone}};
  out["item_colour_1"] = u8(values.item_colour_1);
  out["item_colour_2"] = u8(values.item_colour_2);
  out["client_key"] = u8(values.client_key);
  ordered_json t = ordered_json::array();
  for (const auto& task : tasks)
    t.push_back({{"kind", task.kind},
                 {"subdir", u8(task.subdir)},
                 {"name", u8(task.name)},
                 {"md5", u8(task.md5)},
                 {"url", u8(task.url)}});
  out["update_tasks"] = std::move(t);
  // Appended to the object's storage directly: ordered_json finds a key by a
  // linear search, which made a list with many groups quadratic. The names are
  // unique as GBK; after the lenient conversion two may meet, and then the
  // later value wins in the earlier place, as an assignment by key would do.
  ordered_json expand = ordered_json::object();
  auto& members = expand.get_ref<ordered_json::object_t&>();
  std::unordered_map<std::string, size_t> place;
  place.reserve(parsed.expand.size());
  for (const auto& [name, value] : parsed.expand) {
    std::string key = u8(name);
    auto [it, fresh] = place.try_emplace(key, members.size());
    if (fresh)
      members.emplace_back(std::move(key), value);
    else
      std::next(members.begin(), static_cast<std::ptrdiff_t>(it->second))->second = value;
  }
  out["expand"] = std::move(expand);
  std::cout << out.dump(2) << "\n";
  return 0;
}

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
    quorvix::HttpClient http(quorvix::HttpConfig{loaded->net.ca_file});
    quorvix::ListRetrievalHooks hooks;
    hooks.clock = &clock;
    hooks.transport = transport;
    hooks.http = quorvix::list_http_from(http, quorvix::list_fetch_limits_from(loaded->lists));
    hooks.fetch_deadline = std::chrono::milliseconds(loaded->lists.fetch_deadline_ms);
    hooks.on_client_create_failed = [] { std::cerr << "cannot create the TCP client\n"; };
    quorvix::ListRetrieval retrieval(std::move(hooks));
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
