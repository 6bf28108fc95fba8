#include "update/manifest.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "net/http.hpp"
#include "ui/texts.hpp"

namespace quorvix {

namespace {

// Searched as plain text anywhere in a body, not as a JSON key, so an empty body or an error page
// without it moves the fetch on to its next attempt.
constexpr std::string_view kValidMark = "updatetime";

// The members read from files.json, in the order of UpdateManifest.
struct Member {
  const char* key;
  std::string UpdateManifest::*field;
};
constexpr Member kMembers[] = {
    {"load_dll_md5", &UpdateManifest::load_dll_md5},
    {"load_dll_downurl", &UpdateManifest::load_dll_downurl},
    {"lumquorvix_dll_md5", &UpdateManifest::lumquorvix_dll_md5},
    {"lumquorvix_dll_downurl", &UpdateManifest::lumquorvix_dll_downurl},
    {"boxInterface_dll_md5", &UpdateManifest::boxinterface_dll_md5},
    {"boxInterface_dll_downurl", &UpdateManifest::boxinterface_dll_downurl},
    {"newgomclient_dat_md5", &UpdateManifest::newgomclient_dat_md5},
    {"newgomclient_dat_downurl", &UpdateManifest::newgomclient_dat_downurl},
};

// Reads the wanted members of a top-level JSON object as the parser meets them,
// without building a document: memory stays that of the values kept, whatever
// else the body holds. A member that is not a string reads as ""; of two members
// with one name the last counts. Anything but an object at the top stops the
// parse (the caller then keeps nothing).
class MemberReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit MemberReader(UpdateManifest& out) : out_(out) {}

  bool null() override { return value(nullptr); }
  bool boolean(bool) override { return value(nullptr); }
  bool number_integer(number_integer_t) override { return value(nullptr); }
  bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
  bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
  bool string(string_t& text) override { return value(&text); }
  bool binary(binary_t&) override { return value(nullptr); }
  bool start_object(std::size_t) override {
    const bool ok = depth_ == 0 || value(nullptr);
    ++depth_;
    return ok;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    const bool ok = value(nullptr);
    ++depth_;
    return ok;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    slot_ = nullptr;
    for (const Member& m : kMembers)
      if (name == m.key) slot_ = &(out_.*m.field);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A value at the top level is no object; one of a wanted member is kept.
  bool value(const std::string* text) {
    if (depth_ == 0) return false;
    if (depth_ == 1 && slot_) *slot_ = text ? *text : std::string();
    slot_ = nullptr;
    return true;
  }

  UpdateManifest& out_;
  int depth_ = 0;
  std::string* slot_ = nullptr;
};

std::optional<UpdateManifest> read_members(const std::string& json) {
  UpdateManifest m;
  MemberReader reader(m);
  if (!nlohmann::json::sax_parse(json, &reader)) return std::nullopt;
  return m;
}

// A GBK body is not UTF-8, which the JSON parser insists on. Inside strings,
// every byte from 0x80 up, and the trail byte of a double-byte character (which
// may be a '\'), is carried through the parse as the private-use character
// U+F700 + byte and turned back afterwards, so each value keeps its bytes.
constexpr unsigned kCarriedBase = 0xF700;

bool is_gbk_trail(unsigned char c) {
  return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

void append_carried(std::string& out, unsigned char byte) {
  const unsigned cp = kCarriedBase + byte;
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

std::string carry_gbk_bytes(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!in_string || c == '"') {
      if (c == '"') in_string = !in_string;
      out += static_cast<char>(c);
    } else if (c == '\\') {
      out += static_cast<char>(c);
      if (i + 1 < text.size()) out += text[++i];  // the escaped character, as written
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      append_carried(out, c);
      if (is_gbk_lead(c) && i + 1 < text.size() && is_gbk_trail(static_cast<unsigned char>(text[i + 1])))
        append_carried(out, static_cast<unsigned char>(text[++i]));
    }
  }
  return out;
}

// The bytes of a value read from a carried body. A character that came from a
// \u escape (the only other non-ASCII left) is written in GBK, as the body is;
// an escaped U+F700..U+F7FF, which GBK has no form for, reads as its byte.
std::string uncarry(const std::string& value) {
  std::string out;
  std::string escaped;  // a run of UTF-8 from escapes
  auto flush = [&] {
    if (!escaped.empty()) out += utf8_to_gbk(escaped);
    escaped.clear();
  };
  for (size_t i = 0; i < value.size();) {
    const size_t n = std::max<size_t>(1, utf8_sequence_length(std::string_view(value).substr(i)));
    const auto b0 = static_cast<unsigned char>(value[i]);
    if (n == 3 && b0 == 0xEF && (static_cast<unsigned char>(value[i + 1]) & 0xFC) == 0x9C) {
      flush();
      out += static_cast<char>(((static_cast<unsigned char>(value[i + 1]) & 0x03) << 6) |
                               (static_cast<unsigned char>(value[i + 2]) & 0x3F));
    } else if (b0 < 0x80) {
      flush();
      out += value[i];
    } else {
      escaped.append(value, i, n);
    }
    i += n;
  }
  flush();
  return out;
}

bool has_high_bytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string to_upper_hex(std::string hex) {
  for (char& c : hex)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return hex;
}

}  // namespace

UpdateManifest parse_update_manifest(const std::string& text) {
  // The body is taken as it is: no character-set conversion. A UTF-8 body is
  // read directly; one that is not (GBK bytes in its strings) is read with
  // those bytes carried through.
  if (std::optional<UpdateManifest> m = read_members(text)) return *m;
  if (!has_high_bytes(text)) return {};
  std::optional<UpdateManifest> m = read_members(carry_gbk_bytes(text));
  if (!m) return {};
  for (const Member& member : kMembers) (*m).*member.field = uncarry((*m).*member.field);
  return *m;
}

ManifestAddresses manifest_addresses(const std::string& host, int http_port) {
  std::string bare = host;
  // "name:port" and "[v6]:port": the port is the part after the last ':' outside brackets.
  if (auto colon = bare.rfind(':'); colon != std::string::npos && bare.find(']', colon) == std::string::npos)
    bare.resize(colon);
  ManifestAddresses a;
  a.https = "https://" + host + "/files.json";
  a.http = "http://" + bare + (http_port > 0 ? ":" + std::to_string(http_port) : "") + "/files.json";
  return a;
}

std::string manifest_error_code(ManifestErrorKind kind) {
  return ui::text(kind == ManifestErrorKind::unreachable ? ui::Text::launch_code_no_manifest
                                                         : ui::Text::launch_code_manifest_incomplete);
}

tl::expected<UpdateManifest, ManifestError> fetch_update_manifest(const HttpClient& http,
                                                                  const ManifestAddresses& where) {
  HttpRequest request;
  request.url = where.https;
  HttpResponse page = http.page_fetch(request);
  HttpError last = std::move(page.error);
  std::string text = std::move(page.body);
  if (text.find(kValidMark) == std::string::npos) {
    HttpResponse fetched = http.url_fetch(request);
    last = std::move(fetched.error);
    text = std::move(fetched.body);
  }
  if (text.find(kValidMark) == std::string::npos) {
    HttpResult<Bytes> plain = http.plain_get(where.http);
    last = plain ? HttpError{} : std::move(plain.error());
    text = plain ? std::move(*plain) : Bytes{};
  }
  if (text.find(kValidMark) == std::string::npos)
    return tl::unexpected(ManifestError{ManifestErrorKind::unreachable, std::move(last)});
  UpdateManifest m = parse_update_manifest(text);
  if (m.load_dll_md5.empty() || m.load_dll_downurl.empty())
    return tl::unexpected(ManifestError{ManifestErrorKind::incomplete, std::move(last)});
  return m;
}

std::string upper_file_md5(const std::filesystem::path& file) {
  std::optional<std::string> hex = md5_file_hex(file);
  // A missing file gets the digest of empty data, which differs from that of every non-empty
  // component, so it is queued for download.
  return to_upper_hex(hex ? *hex : md5_hex(""));
}

void add_component_tasks(int mode, const UpdateManifest& manifest, const std::filesystem::path& launcher_dir,
                         UpdateTaskList& tasks) {
  struct Component {
    const char* name;
    const std::string* md5;
    const std::string* url;
  };
  // The entries point into `manifest`, which outlives the list. A mode other than 0, 1 or 2 leaves
  // the list empty and adds no task.
  std::vector<Component> list;
  if (mode == 0) list = {{"Load.dll", &manifest.load_dll_md5, &manifest.load_dll_downurl}};
  if (mode == 1) list = {{"lumquorvix.dll", &manifest.lumquorvix_dll_md5, &manifest.lumquorvix_dll_downurl}};
  if (mode == 2)
    list = {{"BoxInterface.dll", &manifest.boxinterface_dll_md5, &manifest.boxinterface_dll_downurl},
            {"newGomClient.dat", &manifest.newgomclient_dat_md5, &manifest.newgomclient_dat_downurl}};
  const std::filesystem::path modules = launcher_dir / "Modules";
  for (const Component& c : list) {
    // The local digest is upper case, so a manifest digest in lower case counts as different even
    // when the contents match.
    if (upper_file_md5(modules / c.name) == *c.md5) continue;
    UpdateTask t;
    t.kind = static_cast<int>(UpdateKind::component);
    // Joining an empty name makes the folder text end in a separator.
    t.subdir = path_gbk(modules / "");
    t.name = c.name;
    t.md5 = *c.md5;
    t.url = *c.url;
    tasks.push_back(std::move(t));
  }
}

}  // namespace quorvix
