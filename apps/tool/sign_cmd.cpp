#include "sign_cmd.hpp"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "update/signature.hpp"

namespace {

constexpr const char* kUsage =
    "usage: quorvix-tool sign keygen KEYFILE\n"
    "       quorvix-tool sign sign --key KEYFILE --version VERSION FILE [SIG]\n"
    "       quorvix-tool sign verify [--public-key HEX] FILE [SIG]\n"
    "keygen  makes an Ed25519 key pair: the private key goes to KEYFILE as 64 hexadecimal\n"
    "        digits (KEYFILE must not exist yet), the public key is printed; put it into the\n"
    "        launcher settings as update_public_key.\n"
    "sign    writes the signature of FILE as launcher version VERSION (one to four dotted\n"
    "        whole numbers, such as 1.4.2) to SIG (default FILE.sig); serve it at the launcher\n"
    "        copy's address + \".sig\". A launcher installs a copy only when its version is\n"
    "        not older than its own, unless allow_launcher_downgrade is set.\n"
    "verify  exits 0 and prints the signed version when SIG (default FILE.sig) is FILE's\n"
    "        signature under the public key (default: update_public_key of the settings),\n"
    "        1 with the reason otherwise (a signature without a version is refused).\n";

using quorvix::path_from_utf8;

int keygen(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << kUsage;
    return 2;
  }
  const auto keyfile = path_from_utf8(args[0]);
  std::error_code ec;
  // Checked before a key is made, so a second run with the same name ends here with 1 and the
  // first key stays usable.
  if (std::filesystem::exists(keyfile, ec)) {
    std::cerr << "quorvix-tool: " << args[0] << " exists; a key is never overwritten\n";
    return 1;
  }
  const quorvix::SigningKeys keys = quorvix::generate_signing_keys();
  // The key is stored as hexadecimal digits plus a line break; sign later passes that whole text,
  // line break included, to parse_hex_key.
  if (!quorvix::write_file_atomic(keyfile, quorvix::to_hex(keys.private_key, false) + "\n")) {
    std::cerr << "quorvix-tool: cannot write " << args[0] << "\n";
    return 1;
  }
  // Only the operator should read the private key.
  std::filesystem::permissions(keyfile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  // Printed last, so a public key is not handed out when its private half could not be stored.
  std::cout << quorvix::to_hex(keys.public_key, false) << "\n";
  return 0;
}

int sign(const std::string& keyfile, const std::string& version, const std::vector<std::string>& args) {
  if (keyfile.empty() || version.empty() || args.empty() || args.size() > 2) {
    std::cerr << kUsage;
    return 2;
  }
  if (!quorvix::parse_launcher_version(version)) {
    std::cerr << "quorvix-tool: --version " << version << ": one to four dotted whole numbers, such as 1.4.2\n";
    return 2;
  }
  auto key_text = quorvix::read_file(path_from_utf8(keyfile));
  auto key = key_text ? quorvix::parse_hex_key(*key_text) : std::nullopt;
  if (!key) {
    std::cerr << "quorvix-tool: " << keyfile << " holds no private key (64 hexadecimal digits)\n";
    return 2;
  }
  auto bytes = quorvix::read_file(path_from_utf8(args[0]));
  if (!bytes) {
    std::cerr << "quorvix-tool: cannot read " << args[0] << "\n";
    return 1;
  }
  const std::string sig_name = args.size() == 2 ? args[1] : args[0] + ".sig";
  if (!quorvix::write_file_atomic(path_from_utf8(sig_name), quorvix::sign_launcher_copy(*key, version, *bytes))) {
    std::cerr << "quorvix-tool: cannot write " << sig_name << "\n";
    return 1;
  }
  return 0;
}

int verify(const std::string& public_hex, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    std::cerr << kUsage;
    return 2;
  }
  auto key = quorvix::parse_hex_key(public_hex);
  if (!key) {
    std::cerr << "quorvix-tool: no public key: give --public-key HEX (64 hexadecimal digits) or set "
                 "update_public_key\n";
    return 2;
  }
  const std::string sig_name = args.size() == 2 ? args[1] : args[0] + ".sig";
  auto sig = quorvix::read_file(path_from_utf8(sig_name));
  if (!sig) {
    std::cerr << "quorvix-tool: cannot read " << sig_name << "\n";
    return 1;
  }
  auto r = quorvix::verify_update_signature(path_from_utf8(args[0]), *sig, *key);
  if (!r) {
    std::cout << "refused: " << quorvix::describe(r.error()) << "\n";
    return 1;
  }
  std::cout << "ok " << *r << "\n";
  return 0;
}

}  // namespace

int run_sign_command(int argc, char** argv, const std::string& settings_public_key) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    (argc < 2 ? std::cerr : std::cout) << kUsage;
    return argc < 2 ? 2 : 0;
  }
  const std::string sub = argv[1];
  std::string keyfile;
  std::string version;
  std::string public_hex = quorvix::to_hex(settings_public_key, false);
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--key" && i + 1 < argc && sub == "sign") {
      keyfile = argv[++i];
    } else if (a == "--version" && i + 1 < argc && sub == "sign") {
      version = argv[++i];
    } else if (a == "--public-key" && i + 1 < argc && sub == "verify") {
      public_hex = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      std::cerr << kUsage;
      return 2;
    } else {
      args.push_back(a);
    }
  }
  if (sub == "keygen") return keygen(args);
  if (sub == "sign") return sign(keyfile, version, args);
  if (sub == "verify") return verify(public_hex, args);
  std::cerr << kUsage;
  return 2;
}
