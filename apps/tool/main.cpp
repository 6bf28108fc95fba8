// quorvix-tool: the operator's kit. Every format the launcher reads can be made
// and checked with it.
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_settings.hpp"
#include "base/paths.hpp"

#include "account_cmd.hpp"
#include "catalogue_cmd.hpp"
#include "client_cmd.hpp"
#include "codec_cmd.hpp"
#include "fetch_cmd.hpp"
#include "list_cmd.hpp"
#include "local_cmds.hpp"
#include "records_cmd.hpp"
#include "release_cmd.hpp"
#include "sign_cmd.hpp"
#include "update_cmd.hpp"

int main(int argc, char** argv) {
  // Output is bytes: the same on every system, no "\r\n" on Windows.
  quorvix::set_binary_stdio();
  // Arguments are UTF-8 on every system (Windows hands argv over in its narrow code page).
  std::vector<std::string> utf8_args = quorvix::utf8_arguments(argc, argv);
  std::vector<char*> arg_ptrs;
  arg_ptrs.reserve(utf8_args.size() + 1);
  for (std::string& a : utf8_args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  argc = static_cast<int>(utf8_args.size());
  argv = arg_ptrs.data();
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    (argc < 2 ? std::cerr : std::cout) << quorvix::tool::kUsage;
    return argc < 2 ? 2 : 0;
  }
  const std::string cmd = argv[1];
  auto loaded = quorvix::app_settings_from_environment();
  if (!loaded) {
    std::cerr << "quorvix-tool: " << loaded.error() << "\n";
    return 1;
  }
  if (int code = quorvix::tool::run_local_command(argv[1], argc - 1, argv + 1, loaded->startup); code >= 0) return code;
  if (cmd == "fetch") return run_fetch_command(argc - 1, argv + 1);
  if (cmd == "list") return run_list_command(argc - 1, argv + 1);
  if (cmd == "catalogue") return run_catalogue_command(argc - 1, argv + 1, loaded->catalogue);
  if (cmd == "codec") return run_codec_command(argc - 1, argv + 1);
  if (cmd == "account") return run_account_command(argc - 1, argv + 1);
  if (cmd == "records") return run_records_command(argc - 1, argv + 1, loaded->launch.package_key);
  if (cmd == "client") return run_client_command(argc - 1, argv + 1);
  if (cmd == "sign") return run_sign_command(argc - 1, argv + 1, loaded->updates.update_public_key);
  if (cmd == "update") return run_update_command(argc - 1, argv + 1, *loaded);
  if (cmd == "release") return run_release_command(argc - 1, argv + 1, *loaded);
  std::cerr << "quorvix-tool: unknown command '" << cmd << "'\n" << quorvix::tool::kUsage;
  return 2;
}
