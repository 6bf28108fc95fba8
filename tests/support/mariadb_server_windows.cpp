/*
 * Implements MariadbServer for the Windows build by handing start, sql and stop to a shell script
 * on the Linux side. The same folder has two names here: `unix_dir_` tells the script which server
 * is meant, and `socket_` holds the path as this program sees it. No process id is kept.
 */
#include "base/files.hpp"
#include "support/linux_program.hpp"
#include "support/loopback.hpp"
#include "support/mariadb_server.hpp"

namespace quorvix::test {

namespace fs = std::filesystem;

namespace {

// `args` begins with the verb and the folder: {"sql", folder, "shop"} runs bash with the script
// path, then sql, folder and shop.
ProgramRun script(const std::vector<std::string>& args, const std::string& input = {},
                  std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::vector<std::string> all{"/bin/bash", QUORVIX_SOURCE_DIR "/scripts/mariadb-test-server.sh"};
  all.insert(all.end(), args.begin(), args.end());
  return run_linux_program(all, input, limit);
}

}  // namespace

unsigned free_loopback_port() {
  return static_cast<unsigned>(refused_port());
}

MariadbServer::MariadbServer(int start_timeout_s) {
  const SharedDir dir = make_shared_dir("mariadb");
  unix_dir_ = dir.unix;
  socket_ = std::filesystem::path(dir.native) / "sock";
  port_ = free_loopback_port();
  ProgramRun started = script({"start", unix_dir_, std::to_string(port_)}, "", std::chrono::seconds(start_timeout_s));
  if (started.exit_code != 0) error_ = "the MariaDB server did not start: " + started.err;
}

MariadbServer::~MariadbServer() {
  // Runs after a failed start too, as a start that hit its time limit may have left something
  // behind.
  script({"stop", unix_dir_});
  std::error_code ec;
  // `socket_` is the folder plus `sock`, so its parent is the folder itself. The error code keeps
  // a failed removal from throwing out of the destructor.
  fs::remove_all(socket_.parent_path(), ec);
}

std::string MariadbServer::sql(const std::string& text, const std::string& database, bool* failed) const {
  std::vector<std::string> args{"sql", unix_dir_};
  if (!database.empty()) args.push_back(database);
  ProgramRun run = script(args, text);
  if (failed) *failed = run.exit_code != 0;
  return run.out;
}

bool MariadbServer::create_catalogue(const std::string& name) const {
  auto schema = read_file(fs::path(QUORVIX_SOURCE_DIR) / "resources" / "catalogue.sql");
  // Checked first, so that an unreadable schema leaves no empty database behind.
  if (!schema) return false;
  bool failed = false;
  sql("create database " + name + ";\n" + "create user '" + name + "'@'127.0.0.1' identified by '" + name + "';\n" +
          "grant all on " + name + ".* to '" + name + "'@'127.0.0.1';\n",
      {}, &failed);
  if (failed) return false;
  sql(*schema, name, &failed);
  return !failed;
}

}  // namespace quorvix::test
