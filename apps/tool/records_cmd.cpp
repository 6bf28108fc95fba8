/*
 * Builds the data handed to the game client at start from a JSON description. Input passes through
 * two stages: key tables drive the check and conversion of each JSON object into a map of values,
 * and those are then copied into the structure the record builders take. The mode decides which
 * keys are required, which output options are allowed and which builder runs. No output is
 * produced before the whole input has been accepted. Bad arguments and unusable input exit with 2;
 * a refused record or a failed write exits with 1.
 */
#include "records_cmd.hpp"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "launch/start_records.hpp"

namespace {

using nlohmann::json;

// The key list repeats top_keys and patch_keys by hand, so a key added to a table belongs here
// too.
constexpr const char* kUsage =
    "usage: quorvix-tool records --mode 0|1|2 --input IN.json [--out FILE] [--lib-out FILE]\n"
    "  --mode 1   print the argument text (6-bit encoded, without its enclosing quotes)\n"
    "  --mode 2   write the 756-byte start record to --out; when a port is out of 1..65535\n"
    "             print \"Error :65535\" or \"Error :sort 0\" and exit 1\n"
    "  --mode 0   write the 773-byte client record to --out and the Client.lib bytes to\n"
    "             --lib-out\n"
    "IN.json (texts UTF-8, written as GBK):\n"
    "  server_name, login_host, login_port, server_second_host, server_second_port,\n"
    "  game_folder, launcher_dir, window_handle, resolution (\"1024 X 768\"), window_mode,\n"
    "  use_own_key, item_colour_1, item_colour_2, game_serverlist, game_serverlist2,\n"
    "  running_clients, package_key (default: the package_key setting, 167),\n"
    "  patch: {start_text, start_code, hardware, vsync, lib_text, list_check,\n"
    "          lib_prefix_hex, lib_separator_hex}\n"
    "Ports, window_handle, window_mode, running_clients and package_key are integers;\n"
    "every other value, the patch values included, is a string. Modes 1 and 2 need\n"
    "only the server, game_folder, resolution and window_mode; mode 0 needs every key\n"
    "but package_key. Unknown keys are errors.\n";

// Selects the conversion in read_object: text goes from UTF-8 to GBK, hex is decoded to raw bytes,
// and integer is checked against the key's range.
enum class Kind { text, hex, integer };

struct Key {
  Kind kind;
  bool for_modes_1_2;  // required by modes 1 and 2; mode 0 requires every key but package_key
  // Read only for integer keys, both ends inclusive; the other kinds leave them at 0.
  int64_t min = 0;
  int64_t max = 0;
};

// Ports are given the full 32-bit range on purpose of mode 2: a port such as 70000 has to get past
// the input check so that the record builder can answer with its own error text.
constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

// The one list of accepted top-level names, built on first use. "patch" is absent because it is an
// object, which read_input handles itself. The ranges match the types the values are later cast
// to, so widening one means checking its cast.
const std::map<std::string, Key>& top_keys() {
  static const std::map<std::string, Key> keys = {
      {"server_name", {Kind::text, false}},
      {"login_host", {Kind::text, true}},
      {"login_port", {Kind::integer, true, kI32Min, kI32Max}},
      {"server_second_host", {Kind::text, true}},
      {"server_second_port", {Kind::integer, true, kI32Min, kI32Max}},
      {"game_folder", {Kind::text, true}},
      {"launcher_dir", {Kind::text, false}},
      {"window_handle", {Kind::integer, false, 0, 0xFFFFFFFFll}},
      {"resolution", {Kind::text, true}},
      {"window_mode", {Kind::integer, true, 0, 255}},
      {"use_own_key", {Kind::text, false}},
      {"item_colour_1", {Kind::text, false}},
      {"item_colour_2", {Kind::text, false}},
      {"game_serverlist", {Kind::text, false}},
      {"game_serverlist2", {Kind::text, false}},
      {"running_clients", {Kind::integer, false, 0, kI32Max}},
      {"package_key", {Kind::integer, false, 0, 255}},
  };
  return keys;
}

// No key is flagged for modes 1 and 2, so there the patch object may be partial or left out; mode
// 0 needs all eight.
const std::map<std::string, Key>& patch_keys() {
  static const std::map<std::string, Key> keys = {
      {"start_text", {Kind::text, false}},    {"start_code", {Kind::text, false}},
      {"hardware", {Kind::text, false}},      {"vsync", {Kind::text, false}},
      {"lib_text", {Kind::text, false}},      {"list_check", {Kind::text, false}},
      {"lib_prefix_hex", {Kind::hex, false}}, {"lib_separator_hex", {Kind::hex, false}},
  };
  return keys;
}

// The key's kind decides which member is filled; the other keeps its default.
struct Value {
  std::string bytes;  // texts (GBK) and hex values
  int64_t number = 0;
};

// Checks an object against its key table and converts every value. Returns an
// error text, or empty with `out` filled.
std::string read_object(const json& obj, const std::map<std::string, Key>& keys, int mode, const std::string& where,
                        std::map<std::string, Value>& out) {
  // where is empty for the top object and "patch." for the nested one. It also prefixes the names
  // in messages, as in "patch.vsync".
  if (!obj.is_object()) return where.empty() ? "the input must be a JSON object" : "\"patch\" must be a JSON object";
  for (const auto& [name, v] : obj.items()) {
    if (where.empty() && name == "patch") continue;  // the nested object, read on its own
    auto k = keys.find(name);
    if (k == keys.end()) return "unknown key \"" + where + name + "\"";
    const std::string label = "\"" + where + name + "\"";
    Value value;
    if (k->second.kind == Kind::integer) {
      // Accepts 1024 but neither 1024.0 nor "1024".
      if (!v.is_number_integer()) return label + " must be an integer";
      const bool is_unsigned = v.is_number_unsigned();
      // Large unsigned values are tested before the conversion to signed: 18446744073709551615
      // would turn into -1, which lies inside the range allowed for a port. The cast of max relies
      // on no integer key having a negative maximum.
      if (is_unsigned && v.get<uint64_t>() > static_cast<uint64_t>(k->second.max)) return label + " is out of range";
      value.number = is_unsigned ? static_cast<int64_t>(v.get<uint64_t>()) : v.get<int64_t>();
      if (value.number < k->second.min || value.number > k->second.max) return label + " is out of range";
    } else {
      if (!v.is_string()) return label + " must be a string";
      const std::string s = v.get<std::string>();
      if (k->second.kind == Kind::hex) {
        if (!quorvix::from_hex(s, value.bytes)) return label + " must be hexadecimal digits";
      } else {
        auto gbk = quorvix::try_utf8_to_gbk(s);
        if (!gbk) return label + " is not UTF-8 text that GBK can hold";
        value.bytes = std::move(*gbk);
      }
    }
    out[name] = std::move(value);
  }
  // Runs after the loop, so an unknown or malformed key is reported ahead of a missing one. The
  // table is sorted by name: an empty object in mode 1 is told about "game_folder" first.
  for (const auto& [name, key] : keys) {
    const bool required = mode == 0 ? name != "package_key" : key.for_modes_1_2;
    if (required && !out.count(name)) return "missing key \"" + where + name + "\"";
  }
  return {};
}

// The start data common to all modes, plus two values that only the mode 0 package uses.
struct Input {
  quorvix::StartInputs start;
  int running_clients = 0;
  uint8_t package_key = quorvix::kDefaultPackageKey;
};

// Returns an error text, or an empty string on success. Both objects are checked before the first
// assignment, so on an error the caller's Input is unchanged.
std::string read_input(const json& j, int mode, Input& in) {
  std::map<std::string, Value> top, patch;
  if (std::string err = read_object(j, top_keys(), mode, "", top); !err.empty()) return err;
  const bool has_patch = j.is_object() && j.contains("patch");
  // The key table does not know "patch", so read_object cannot report it as missing.
  if (mode == 0 && !has_patch) return "missing key \"patch\"";
  if (has_patch) {
    if (std::string err = read_object(j.at("patch"), patch_keys(), mode, "patch.", patch); !err.empty()) return err;
  }
  // An absent key gives an empty string, and number below gives 0. Only keys that the mode does
  // not require can be absent at this point.
  auto text = [&](const std::map<std::string, Value>& m, const char* k) {
    auto it = m.find(k);
    return it == m.end() ? std::string() : it->second.bytes;
  };
  auto number = [&](const char* k) -> int64_t {
    auto it = top.find(k);
    return it == top.end() ? 0 : it->second.number;
  };
  quorvix::StartInputs& s = in.start;
  s.server_name = text(top, "server_name");
  s.login_host = text(top, "login_host");
  // This cast and the ones below lose nothing, because the table has already limited each number
  // to what its target type holds.
  s.login_port = static_cast<int32_t>(number("login_port"));
  s.server_second_host = text(top, "server_second_host");
  s.server_second_port = static_cast<int32_t>(number("server_second_port"));
  s.game_folder = text(top, "game_folder");
  s.launcher_dir = text(top, "launcher_dir");
  s.window_handle = static_cast<uint32_t>(number("window_handle"));
  s.resolution = text(top, "resolution");
  s.window_mode = static_cast<int>(number("window_mode"));
  s.use_own_key = text(top, "use_own_key");
  s.item_colour_1 = text(top, "item_colour_1");
  s.item_colour_2 = text(top, "item_colour_2");
  s.game_serverlist = text(top, "game_serverlist");
  s.game_serverlist2 = text(top, "game_serverlist2");
  s.patch.start_text = text(patch, "start_text");
  s.patch.start_code = text(patch, "start_code");
  s.patch.hardware = text(patch, "hardware");
  s.patch.vsync = text(patch, "vsync");
  s.patch.lib_text = text(patch, "lib_text");
  s.patch.list_check = text(patch, "list_check");
  // These two hold decoded bytes, not digits: "0d0a" arrives as the two bytes 0x0D and 0x0A.
  s.patch.lib_prefix = text(patch, "lib_prefix_hex");
  s.patch.lib_separator = text(patch, "lib_separator_hex");
  in.running_clients = static_cast<int>(number("running_clients"));
  // Assigned only when the key is present: number() would return 0 for an absent one, and 0 is
  // itself an accepted key, so the default would be lost.
  if (top.count("package_key")) in.package_key = static_cast<uint8_t>(number("package_key"));
  return {};
}

// Returns the exit code for usage errors, so that callers can report and leave in one statement.
int usage_error(const std::string& why) {
  if (!why.empty()) std::cerr << "quorvix-tool records: " << why << "\n";
  std::cerr << kUsage;
  return 2;
}

// Prints its own message on failure; the caller only has to choose the exit code.
bool write_out(const std::string& file, const std::string& bytes) {
  if (quorvix::write_file_atomic(file, bytes)) return true;
  std::cerr << "quorvix-tool records: cannot write " << file << "\n";
  return false;
}

}  // namespace

int run_records_command(int argc, char** argv, uint8_t default_package_key) {
  // Optional because 0 is a real mode and could not also stand for "not given".
  std::optional<int> mode;
  std::string input_file;
  std::optional<std::string> out_file, lib_file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // Every option but help takes a value, so a last argument standing alone is either incomplete
    // or unknown; the message covers both. Help is recognised only where an option is expected: in
    // "--out --help" it is the file name.
    if (i + 1 >= argc) return usage_error(a + " needs a value or is unknown");
    const std::string v = argv[++i];
    if (a == "--mode") {
      if (v != "0" && v != "1" && v != "2") return usage_error("--mode must be 0, 1 or 2");
      mode = v[0] - '0';
    } else if (a == "--input") {
      input_file = v;
    } else if (a == "--out") {
      out_file = v;
    } else if (a == "--lib-out") {
      lib_file = v;
    } else {
      return usage_error("unknown option " + a);
    }
  }
  if (!mode || input_file.empty()) return usage_error("--mode and --input are required");
  // Options that do not fit the mode are refused rather than ignored, and this happens before the
  // input file is read.
  if (*mode == 1 && (out_file || lib_file))
    return usage_error("mode 1 prints its text; it takes no --out or --lib-out");
  if (*mode == 2 && (!out_file || lib_file)) return usage_error("mode 2 takes --out and no --lib-out");
  if (*mode == 0 && (!out_file || !lib_file)) return usage_error("mode 0 takes --out and --lib-out");

  auto raw = quorvix::read_file(input_file);
  // Unreadable input exits with 2, like malformed input; 1 is left for a refused record and for
  // failed writes.
  if (!raw) {
    std::cerr << "quorvix-tool records: cannot read " << input_file << "\n";
    return 2;
  }
  // With exceptions off, a syntax error gives a discarded value, which the next test catches.
  const json j = json::parse(*raw, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    std::cerr << "quorvix-tool records: " << input_file << " is not valid JSON\n";
    return 2;
  }
  Input in;
  // Must come before read_input, which replaces it only when the input has its own package_key.
  in.package_key = default_package_key;  // the launch settings' constant unless the input names one
  if (std::string err = read_input(j, *mode, in); !err.empty()) {
    std::cerr << "quorvix-tool records: " << input_file << ": " << err << "\n";
    return 2;
  }

  switch (*mode) {
    case 1:
      // No line break is added, so the output is exactly the argument text.
      std::cout << quorvix::start_argument_text(in.start) << std::flush;
      return 0;
    case 2: {
      auto record = quorvix::start_record(in.start);
      if (!record) {
        // The refusal is part of what this mode reports, so it goes to standard output, and --out
        // is not written.
        std::cout << quorvix::start_record_error_text(record.error()) << "\n";
        return 1;
      }
      return write_out(*out_file, *record) ? 0 : 1;
    }
    // Only mode 0 arrives here, since the option check admits nothing but 0, 1 and 2. The package
    // is built before either write, and a failed record write stops before the lib file, so both
    // files are new only when the exit code is 0.
    default: {
      const std::string lib = quorvix::client_package(in.start, in.running_clients, in.package_key);
      if (!write_out(*out_file, quorvix::client_record(in.start))) return 1;
      return write_out(*lib_file, lib) ? 0 : 1;
    }
  }
}
