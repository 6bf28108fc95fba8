#include "local_cmds.hpp"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_settings.hpp"
#include "base/files.hpp"
#include "base/folder_name.hpp"
#include "base/gbk.hpp"
#include "base/packed.hpp"
#include "base/paths.hpp"
#include "startup/carried.hpp"
#include "startup/startup.hpp"

namespace quorvix::tool {

using quorvix::StartupSettings;

const char* const kUsage =
    "usage: quorvix-tool COMMAND [ARGS]\n"
    "commands:\n"
    "  personalise --uid U --game G --folder F [--settings S] [--carry NAME=FILE]... IN OUT\n"
    "                                                   append the attached configuration (and the operator's\n"
    "                                                   settings and carried files) to a launcher copy\n"
    "  read-config [--show-secrets] FILE                print uid, default game, install folder and what the copy "
    "carries\n"
    "  pack IN OUT                                      write IN as packed data\n"
    "  unpack IN OUT                                    unpack packed data\n"
    "  fetch --op OP URL ...                            issue one request as the launcher does\n"
    "  list parse|fetch|wrap|frame ...                  server list tools\n"
    "  catalogue render|read|check ...                  catalogue pages, the remote catalogue and its check\n"
    "  codec encode6|decode6 [--header]                 the login protocol's 6-bit text codec\n"
    "  records --mode 0|1|2 --input IN.json ...         the start data handed to the game client\n"
    "  client build|inspect|apply ...                   the data block of a mode-0 game client\n"
    "  sign keygen|sign|verify ...                      Ed25519 signatures of launcher copies\n"
    "  account reply|box-result|hook ...                what the launcher shows for a login-server reply\n"
    "  update manifest|run ...                          the update manifest and a headless update run\n"
    "  release --launcher FILE --out DIR ...            the player's package (Windows ZIP or Linux .deb)\n"
    "Run 'quorvix-tool COMMAND --help' for a command's options. Settings come from\n"
    "the JSON file named by QUORVIX_SETTINGS, as for the launcher.\n";

// Starts at 1 to skip the command name. An option's value counts too: "--uid -h" asks for help.
bool wants_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

namespace {

// The operator's settings as a copy carries them: checked as the launcher
// checks a settings file, with the same messages.
tl::expected<nlohmann::json, std::string> operator_settings(const std::string& file) {
  const auto path = quorvix::path_from_utf8(file);
  if (auto checked = quorvix::load_app_settings(path); !checked) return tl::unexpected(checked.error());
  auto doc = quorvix::SettingsDocument::load(path);
  if (!doc) return tl::unexpected(doc.error());
  for (const auto& [key, value] : doc->values().items())
    if (quorvix::is_uncarriable_setting(key))
      return tl::unexpected("settings file " + file + ": setting " + key +
                            " cannot be carried (it belongs to the build, not to a copy)");
  return doc->values();
}

// One --carry NAME=FILE: only the files a mode-0 launch writes, each bounded.
tl::expected<quorvix::CarriedFile, std::string> carried_file(const std::string& arg, const std::string& embed_key) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) return tl::unexpected("--carry '" + arg + "' is not NAME=FILE");
  quorvix::CarriedFile f;
  f.name = arg.substr(0, eq);
  const std::string file = arg.substr(eq + 1);
  const auto form = quorvix::carried_form(f.name);
  if (!form) {
    std::string names;
    for (const std::string& n : quorvix::carried_file_names()) names += (names.empty() ? "" : ", ") + n;
    return tl::unexpected("--carry: a copy carries only " + names + ", not '" + f.name + "'");
  }
  uint64_t size = 0;
  bool not_regular = false;
  std::FILE* in = quorvix::open_regular_file(quorvix::path_from_utf8(file), &size, &not_regular);
  if (!in) return tl::unexpected("cannot read " + file + (not_regular ? " (not a regular file)" : ""));
  std::fclose(in);
  if (size > quorvix::kMaxCarriedFileSize)
    return tl::unexpected(file + " is larger than " + std::to_string(quorvix::kMaxCarriedFileSize) + " bytes");
  auto bytes = quorvix::read_file(quorvix::path_from_utf8(file));
  if (!bytes || bytes->size() > quorvix::kMaxCarriedFileSize) return tl::unexpected("cannot read " + file);
  f.form = *form;
  f.size = bytes->size();
  f.stored = f.form == quorvix::CarriedForm::plain ? std::move(*bytes) : quorvix::pack_embedded_file(*bytes, embed_key);
  return f;
}

}  // namespace

int personalise(int argc, char** argv, const StartupSettings& settings) {
  constexpr const char* kPersonaliseUsage =
      "usage: quorvix-tool personalise --uid U --game G --folder F [--settings OPERATOR.json]\n"
      "                                [--carry NAME=FILE]... IN OUT\n"
      "Copies the launcher IN to OUT and appends the marker and \"U|G|F|\".\n"
      "Values are UTF-8 and are written as GBK; a value without a GBK form is refused.\n"
      "U and G must not be empty; F must be a plain folder name.\n"
      "--settings: the operator's settings file (the keys and checks of QUORVIX_SETTINGS,\n"
      "  but for the marker and embed_key of the build), carried by the copy; the database\n"
      "  password and the keys are kept enciphered.\n"
      "--carry: a file a mode-0 launch writes into the game folder: progress.bmp (kept\n"
      "  plain), D3DX81ab.dll or Client.dat (kept enciphered and packed), at most 64 MiB each.\n";
  if (wants_help(argc, argv)) {
    std::cout << kPersonaliseUsage;
    return 0;
  }
  quorvix::AttachedConfig c;
  std::vector<std::string> files, carries;
  std::string settings_file;
  bool have_uid = false, have_game = false, have_folder = false, have_settings = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Values must convert to GBK exactly: a lenient conversion would write "?"
    // in place of what the operator typed.
    auto value = [&](std::string& out, bool& have) {
      if (i + 1 >= argc) return false;
      auto gbk = quorvix::try_utf8_to_gbk(argv[++i]);
      if (!gbk) {
        std::cerr << "quorvix-tool: " << a << " '" << argv[i] << "' cannot be written as GBK\n";
        return false;
      }
      out = std::move(*gbk);
      have = true;
      return true;
    };
    auto raw = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--uid")
      ok = value(c.uid, have_uid);
    else if (a == "--game")
      ok = value(c.default_game_id, have_game);
    else if (a == "--folder")
      ok = value(c.install_folder, have_folder);
    else if (a == "--settings") {
      ok = !have_settings && raw(settings_file);
      have_settings = true;
    } else if (a == "--carry")
      ok = raw(carries.emplace_back());
    else if (a.rfind("--", 0) == 0)
      ok = false;
    else
      files.push_back(a);
    if (!ok) {
      std::cerr << kPersonaliseUsage;
      return 2;
    }
  }
  if (!have_uid || !have_game || !have_folder || files.size() != 2) {
    std::cerr << kPersonaliseUsage;
    return 2;
  }
  if (c.uid.empty() || c.default_game_id.empty()) {
    std::cerr << "quorvix-tool: --uid and --game must not be empty\n";
    return 2;
  }
  for (const std::string& v : {c.uid, c.default_game_id, c.install_folder}) {
    if (v.find('|') != std::string::npos || v.find('\0') != std::string::npos) {
      std::cerr << "quorvix-tool: values must not contain '|'\n";
      return 2;
    }
  }
  if (!quorvix::is_plain_folder_name(c.install_folder)) {
    std::cerr << "quorvix-tool: --folder must be one plain folder name\n";
    return 2;
  }
  const std::string block = quorvix::make_attached_block(settings.marker(), c);
  if (block.size() - settings.marker().size() > 500) {
    std::cerr << "quorvix-tool: the configuration text is longer than 500 bytes\n";
    return 2;
  }

  // What the copy carries follows a second marker, in the tail the
  // configuration's split rule ignores. A copy without settings or files ends
  // with its configuration text, as it always has.
  std::string tail;
  if (have_settings || !carries.empty()) {
    quorvix::CarriedBlock carried;
    if (have_settings) {
      auto values = operator_settings(settings_file);
      if (!values) {
        std::cerr << "quorvix-tool: " << values.error() << "\n";
        return 1;
      }
      carried.settings = std::move(*values);
    }
    for (const std::string& arg : carries) {
      auto f = carried_file(arg, settings.embed_key);
      if (!f) {
        std::cerr << "quorvix-tool: " << f.error() << "\n";
        return 1;
      }
      for (const quorvix::CarriedFile& other : carried.files) {
        if (other.name == f->name) {
          std::cerr << "quorvix-tool: --carry " << f->name << " is given twice\n";
          return 2;
        }
      }
      carried.files.push_back(std::move(*f));
    }
    tail = settings.marker() + quorvix::encode_carried_block(carried);
  }

  auto image = quorvix::read_file(quorvix::path_from_utf8(files[0]));
  if (!image) {
    std::cerr << "quorvix-tool: cannot read " << files[0] << "\n";
    return 1;
  }
  if (image->find(settings.marker()) != std::string::npos) {
    std::cerr << "quorvix-tool: " << files[0] << " already carries a configuration\n";
    return 1;
  }
  if (!quorvix::write_file_atomic(quorvix::path_from_utf8(files[1]), *image + block + tail)) {
    std::cerr << "quorvix-tool: cannot write " << files[1] << "\n";
    return 1;
  }
  quorvix::fs::permissions(quorvix::path_from_utf8(files[1]),
                           quorvix::fs::perms::owner_all | quorvix::fs::perms::group_read |
                               quorvix::fs::perms::group_exec | quorvix::fs::perms::others_read |
                               quorvix::fs::perms::others_exec);
  return 0;
}

int read_config(int argc, char** argv, const StartupSettings& settings) {
  constexpr const char* kReadConfigUsage =
      "usage: quorvix-tool read-config [--show-secrets] FILE\n"
      "Prints the three configuration values (UTF-8), one per line, or the error\n"
      "code (001: no marker, 002: fewer than three values) and exits 1.\n"
      "A copy that carries settings or files adds \"carried settings:\" (one \"key: value\"\n"
      "line each, values as JSON; the database password and the keys as *** unless\n"
      "--show-secrets) and \"carried files:\" (one \"name: size\" line each); a damaged\n"
      "carried block is reported on stderr and exits 1.\n";
  bool show_secrets = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--show-secrets") == 0)
      show_secrets = true;
    else
      files.push_back(argv[i]);
  }
  if (wants_help(argc, argv) || files.size() != 1) {
    const bool help = wants_help(argc, argv);
    (help ? std::cout : std::cerr) << kReadConfigUsage;
    return help ? 0 : 2;
  }
  const auto path = quorvix::path_from_utf8(files[0]);
  const quorvix::AttachedScan scan = quorvix::scan_attached_config_file(path, settings.marker());
  if (!scan.config) {
    std::cout << quorvix::config_error_code(scan.config.error()) << "\n";
    return 1;
  }
  std::cout << quorvix::gbk_to_utf8(scan.config->uid) << "\n"
            << quorvix::gbk_to_utf8(scan.config->default_game_id) << "\n"
            << quorvix::gbk_to_utf8(scan.config->install_folder) << "\n";
  if (!scan.tail_offset) return 0;
  auto carried = quorvix::read_carried_block_at(path, *scan.tail_offset);
  if (!carried) {
    std::cout.flush();
    std::cerr << "quorvix-tool: " << files[0] << ": " << carried.error() << "\n";
    return 1;
  }
  std::cout << "carried settings:\n";
  for (const auto& [key, value] : carried->settings.items())
    std::cout << "  " << key << ": "
              << (quorvix::is_secret_setting(key) && !show_secrets
                      ? "***"
                      : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
              << "\n";
  std::cout << "carried files:\n";
  for (const quorvix::CarriedFile& f : carried->files) std::cout << "  " << f.name << ": " << f.size << "\n";
  return 0;
}

int pack_or_unpack(int argc, char** argv, bool pack) {
  const std::string usage = std::string("usage: quorvix-tool ") + (pack ? "pack" : "unpack") + " IN OUT\n" +
                            (pack ? "Writes IN as packed data (mark, length, zlib stream).\n"
                                  : "Unpacks packed data; fails when the block is damaged.\n");
  if (wants_help(argc, argv)) {
    std::cout << usage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << usage;
    return 2;
  }
  auto in = quorvix::read_file(quorvix::path_from_utf8(argv[1]));
  if (!in) {
    std::cerr << "quorvix-tool: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string out = pack ? quorvix::pack_data(*in) : quorvix::unpack_data(*in);
  // An empty result is how a failed unpack shows, so a block that unpacks to zero bytes ends here
  // too. Packing skips the test, since an empty IN is valid there.
  if (!pack && out.empty()) {
    std::cerr << "quorvix-tool: " << argv[1] << " is not valid packed data\n";
    return 1;
  }
  if (!quorvix::write_file_atomic(quorvix::path_from_utf8(argv[2]), out)) {
    std::cerr << "quorvix-tool: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

// The -1 is not an exit code: the full program continues with its other commands on a negative
// result. The small front program compares names against its own list before calling, so a new
// command has to be added there as well.
int run_local_command(const char* cmd, int argc, char** argv, const StartupSettings& settings) {
  if (std::strcmp(cmd, "personalise") == 0) return personalise(argc, argv, settings);
  if (std::strcmp(cmd, "read-config") == 0) return read_config(argc, argv, settings);
  if (std::strcmp(cmd, "pack") == 0) return pack_or_unpack(argc, argv, true);
  if (std::strcmp(cmd, "unpack") == 0) return pack_or_unpack(argc, argv, false);
  return -1;
}

}  // namespace quorvix::tool
