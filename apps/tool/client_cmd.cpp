/*
 * Builds, inspects and applies the data block carried by a client program. Building collects the
 * parts named on the command line into one ClientBuildInput and has the library produce the new
 * program; inspecting and applying start from such a program and print what was found or written
 * as JSON. Names and fields are GBK in the block and UTF-8 on the command line and in the output.
 * The shared helpers report their own errors, so callers just pass on an exit code.
 */
#include "client_cmd.hpp"

#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/packed.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "update/builtin_patches.hpp"
#include "update/client_builder.hpp"

namespace {

using Json = nlohmann::ordered_json;
using quorvix::Bytes;

constexpr const char* kUsage =
    "usage: quorvix-tool client build --fields FIELDS.json [--bind-zip FILE] [--data-file NAME=FILE]\n"
    "                                 [--plugin NAME=FILE]... [--part3 FILE] [--part4 FILE] [--key N] IN OUT\n"
    "       quorvix-tool client inspect FILE\n"
    "       quorvix-tool client apply FILE --game-dir DIR\n"
    "build    appends a data block to the program IN and writes OUT. FIELDS.json is an array of\n"
    "         at least 26 texts (UTF-8, written as GBK); fields 2-5 and 12-13 (offsets and\n"
    "         lengths) are filled in, and field 14 from --data-file NAME. --key is the block's\n"
    "         XOR key, 0-255 (default 60).\n"
    "inspect  prints the block as JSON: block, fields, lib_prefix_hex, lib_separator_hex,\n"
    "         bind_zip_length, data_file {name, size}, plugins [{name, size[, skipped]}]\n"
    "         (sizes after unpacking).\n"
    "apply    unpacks the block into the game folder DIR as the update worker does and\n"
    "         prints {result, fields, lib_prefix_hex, written}.\n";

std::string utf8(const std::string& gbk) {
  return quorvix::gbk_to_utf8(gbk);
}

void print(const Json& j) {
  std::cout << j.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

// Absent fields print as null, which keeps them distinct from a field list that is present but
// empty.
Json fields_json(const std::optional<quorvix::ClientFields>& f) {
  if (!f) return nullptr;
  Json out = Json::array();
  for (const auto& s : f->all) out.push_back(utf8(s));
  return out;
}

std::optional<Bytes> read_input(const std::string& name) {
  auto bytes = quorvix::read_file(quorvix::path_from_utf8(name));
  if (!bytes) std::cerr << "quorvix-tool: cannot read " << name << "\n";
  return bytes;
}

// "NAME=FILE" with NAME converted to GBK.
bool name_and_file(const std::string& arg, std::pair<std::string, Bytes>& out, int& code) {
  // The split is at the first equals sign, so "a=b=c" means name "a" and file "b=c". An empty name
  // is refused. On failure code is set to 2 for a bad argument or 1 for an unreadable file; on
  // success it is left alone.
  const size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) {
    std::cerr << "quorvix-tool: expected NAME=FILE, got '" << arg << "'\n";
    code = 2;
    return false;
  }
  auto name = quorvix::try_utf8_to_gbk(arg.substr(0, eq));
  if (!name) {
    std::cerr << "quorvix-tool: '" << arg.substr(0, eq) << "' cannot be written as GBK\n";
    code = 2;
    return false;
  }
  auto bytes = read_input(arg.substr(eq + 1));
  if (!bytes) {
    code = 1;
    return false;
  }
  out = {std::move(*name), std::move(*bytes)};
  return true;
}

int build(int argc, char** argv) {
  quorvix::ClientBuildInput in;
  std::vector<std::string> files;
  std::string fields_file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    int code = 0;
    // Every option of build takes a value, so this one test guards each argv[++i] below from
    // running past the end.
    if (a.rfind("--", 0) == 0 && !has_value) {
      std::cerr << kUsage;
      return 2;
    }
    if (a == "--fields") {
      fields_file = argv[++i];
    } else if (a == "--bind-zip" || a == "--part3" || a == "--part4") {
      // The nested conditional below names the member itself, not a copy, so one assignment serves
      // all three options.
      auto bytes = read_input(argv[++i]);
      if (!bytes) return 1;
      (a == "--bind-zip" ? in.bind_zip : a == "--part3" ? in.part3 : in.part4) = std::move(*bytes);
    } else if (a == "--data-file") {
      std::pair<std::string, Bytes> p;
      if (!name_and_file(argv[++i], p, code)) return code;
      in.data_file = std::move(p);
    } else if (a == "--plugin") {
      std::pair<std::string, Bytes> p;
      if (!name_and_file(argv[++i], p, code)) return code;
      // Plugins gather in command-line order, whereas a second --data-file replaces the first.
      in.plugins.push_back(std::move(p));
    } else if (a == "--key") {
      const std::string v = argv[++i];
      // The digit and length tests come before the conversion, so it cannot overflow: 1000 is
      // refused for its four characters, while 256 is converted and refused for its value. What
      // passes fits the unsigned char below.
      if (!quorvix::is_plain_decimal(v) || v.size() > 3 || quorvix::c_atoi(v) > 255) {
        std::cerr << "quorvix-tool: --key takes a number from 0 to 255\n";
        return 2;
      }
      in.key = static_cast<unsigned char>(quorvix::c_atoi(v));
    } else if (a.rfind("--", 0) == 0) {
      std::cerr << kUsage;
      return 2;
    } else {
      files.push_back(a);
    }
  }
  // The positional arguments are IN and OUT in that order, read later as files[0] and files[1].
  if (fields_file.empty() || files.size() != 2) {
    std::cerr << kUsage;
    return 2;
  }
  auto fields_text = read_input(fields_file);
  if (!fields_text) return 1;
  const Json fields = Json::parse(*fields_text, nullptr, false);
  // Text that does not parse yields a discarded value, which is not an array either, so syntax
  // errors end here too.
  if (!fields.is_array()) {
    std::cerr << "quorvix-tool: " << fields_file << " must hold a JSON array of texts\n";
    return 2;
  }
  for (const Json& f : fields) {
    // An entry that is not a string becomes nullopt, the same as text GBK cannot hold, so one test
    // covers both.
    auto gbk = f.is_string() ? quorvix::try_utf8_to_gbk(f.get<std::string>()) : std::nullopt;
    if (!gbk) {
      std::cerr << "quorvix-tool: every field must be a text that can be written as GBK\n";
      return 2;
    }
    in.fields.push_back(std::move(*gbk));
  }
  auto program = read_input(files[0]);
  if (!program) return 1;
  // An error from build_client counts as bad input and returns 2 before the output file is
  // touched.
  auto client = quorvix::build_client(*program, in);
  if (!client) {
    std::cerr << "quorvix-tool: " << client.error() << "\n";
    return 2;
  }
  if (!quorvix::write_file_atomic(quorvix::path_from_utf8(files[1]), *client)) {
    std::cerr << "quorvix-tool: cannot write " << files[1] << "\n";
    return 1;
  }
  return 0;
}

int inspect(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << kUsage;
    return 2;
  }
  auto client = read_input(argv[1]);
  if (!client) return 1;
  const quorvix::ClientBlock block = quorvix::read_client_block(*client);
  Json out;
  // A program without a block is a normal answer: block is false, the details are null or empty,
  // and the exit code is 0.
  out["block"] = block.found;
  out["fields"] = fields_json(block.fields);
  out["lib_prefix_hex"] = block.found ? Json(quorvix::to_hex(block.lib_prefix, false)) : Json(nullptr);
  // The separator is the library's constant and is not read from the file; it is shown just when a
  // block was found.
  out["lib_separator_hex"] = block.found ? Json(quorvix::to_hex(quorvix::kLibRecordMark, false)) : Json(nullptr);
  // These defaults put the keys in place before the fields are tested. The JSON type keeps
  // insertion order, so the output has the same keys in the same order with or without fields.
  out["bind_zip_length"] = nullptr;
  out["data_file"] = nullptr;
  out["plugins"] = Json::array();
  if (block.fields) {
    const quorvix::ClientFields& f = *block.fields;
    // The length is measured on the range that client_range returns, not copied from the field.
    out["bind_zip_length"] = quorvix::client_range(*client, f.bind_zip_offset, f.bind_zip_length).size();
    const Bytes data = quorvix::unpack_data(quorvix::client_range(*client, f.data_file_offset, f.data_file_length),
                                            quorvix::BlockLimits{}.max_unpacked);
    out["data_file"] = {{"name", utf8(f.data_file_name)}, {"size", data.size()}};
    for (const auto& p :
         quorvix::read_plugin_list(quorvix::client_range(*client, f.plugins_offset, f.plugins_length))) {
      Json entry = {{"name", utf8(p.name)}, {"size", p.bytes.size()}};
      // The key is added for malformed entries alone, so its absence means the plugin was well
      // formed.
      if (!p.well_formed) entry["skipped"] = true;
      out["plugins"].push_back(std::move(entry));
    }
  }
  print(out);
  return 0;
}

int apply(int argc, char** argv) {
  std::string file, game_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A --game-dir without a value fails this test and falls into the next branch, which prints
    // the usage. A second file name ends there as well.
    if (a == "--game-dir" && i + 1 < argc) {
      game_dir = argv[++i];
    } else if (a.rfind("--", 0) == 0 || !file.empty()) {
      std::cerr << kUsage;
      return 2;
    } else {
      file = a;
    }
  }
  if (file.empty() || game_dir.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  auto client = read_input(file);
  if (!client) return 1;
  quorvix::BuiltinPatchState state;
  quorvix::BuiltinPatchReport report;
  // The outcome goes into the JSON and not into the exit code: once the program has been read, the
  // command returns 0 even when result is false.
  const bool result =
      quorvix::apply_builtin_patches(*client, {quorvix::path_from_utf8(game_dir), {}, {}}, state, &report);
  Json out;
  out["result"] = result;
  out["fields"] = fields_json(state.fields);
  out["lib_prefix_hex"] = quorvix::to_hex(state.lib_prefix, false);
  out["written"] = Json::array();
  for (const auto& p : report.written) {
    std::string rel = quorvix::path_to_utf8(p);
    // Changing bytes one at a time is correct because the path is already UTF-8, where a backslash
    // byte cannot be part of a longer character. In GBK it can be a second byte, so this must stay
    // after the conversion.
    for (char& c : rel)
      if (c == '\\') c = '/';
    out["written"].push_back(rel);
  }
  print(out);
  return 0;
}

}  // namespace

int run_client_command(int argc, char** argv) {
  // Help is recognised directly after "client" and nowhere else; "client build --help" is treated
  // by build as an option without a value and returns 2. A missing operation prints the same text
  // to stderr.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    (argc < 2 ? std::cerr : std::cout) << kUsage;
    return argc < 2 ? 2 : 0;
  }
  const std::string sub = argv[1];
  if (sub == "build") return build(argc - 1, argv + 1);
  if (sub == "inspect") return inspect(argc - 1, argv + 1);
  if (sub == "apply") return apply(argc - 1, argv + 1);
  std::cerr << kUsage;
  return 2;
}
