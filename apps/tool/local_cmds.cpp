#include "local_cmds.hpp"

#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/folder_name.hpp"
#include "base/gbk.hpp"
#include "base/packed.hpp"
#include "base/paths.hpp"
#include "startup/startup.hpp"

namespace quorvix::tool {

using quorvix::StartupSettings;

const char* const kUsage =
    "usage: quorvix-tool COMMAND [ARGS]\n"
    "commands:\n"
    "  personalise --uid U --game G --folder F IN OUT   append the attached configuration to a launcher copy\n"
    "  read-config FILE                                 print uid, default game and install folder\n"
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

bool wants_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

int personalise(int argc, char** argv, const StartupSettings& settings) {
  constexpr const char* kPersonaliseUsage =
      "usage: quorvix-tool personalise --uid U --game G --folder F IN OUT\n"
      "Copies the launcher IN to OUT and appends the marker and \"U|G|F|\".\n"
      "Values are UTF-8 and are written as GBK; a value without a GBK form is refused.\n"
      "U and G must not be empty; F must be a plain folder name.\n";
  if (wants_help(argc, argv)) {
    std::cout << kPersonaliseUsage;
    return 0;
  }
  quorvix::AttachedConfig c;
  std::vector<std::string> files;
  bool have_uid = false, have_game = false, have_folder = false;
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
    bool ok = true;
    if (a == "--uid")
      ok = value(c.uid, have_uid);
    else if (a == "--game")
      ok = value(c.default_game_id, have_game);
    else if (a == "--folder")
      ok = value(c.install_folder, have_folder);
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
  auto image = quorvix::read_file(quorvix::path_from_utf8(files[0]));
  if (!image) {
    std::cerr << "quorvix-tool: cannot read " << files[0] << "\n";
    return 1;
  }
  if (image->find(settings.marker()) != std::string::npos) {
    std::cerr << "quorvix-tool: " << files[0] << " already carries a configuration\n";
    return 1;
  }
  if (!quorvix::write_file_atomic(quorvix::path_from_utf8(files[1]), *image + block)) {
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
      "usage: quorvix-tool read-config FILE\n"
      "Prints the three configuration values (UTF-8), one per line, or the error\n"
      "code (001: no marker, 002: fewer than three values) and exits 1.\n";
  if (wants_help(argc, argv) || argc != 2) {
    (argc == 2 ? std::cout : std::cerr) << kReadConfigUsage;
    return argc == 2 ? 0 : 2;
  }
  auto config = quorvix::read_attached_config_file(quorvix::path_from_utf8(argv[1]), settings.marker());
  if (!config) {
    std::cout << quorvix::config_error_code(config.error()) << "\n";
    return 1;
  }
  std::cout << quorvix::gbk_to_utf8(config->uid) << "\n"
            << quorvix::gbk_to_utf8(config->default_game_id) << "\n"
            << quorvix::gbk_to_utf8(config->install_folder) << "\n";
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

int run_local_command(const char* cmd, int argc, char** argv, const StartupSettings& settings) {
  if (std::strcmp(cmd, "personalise") == 0) return personalise(argc, argv, settings);
  if (std::strcmp(cmd, "read-config") == 0) return read_config(argc, argv, settings);
  if (std::strcmp(cmd, "pack") == 0) return pack_or_unpack(argc, argv, true);
  if (std::strcmp(cmd, "unpack") == 0) return pack_or_unpack(argc, argv, false);
  return -1;
}

}  // namespace quorvix::tool
