#pragma once
// A private MariaDB server for tests: its own data folder in a temporary
// folder, listening on 127.0.0.1 at a free port and on a socket in that
// folder, stopped and removed when the object goes. Administration goes
// through the `mariadb` client program over the socket as root. On Windows (under
// wine) the Linux server is started and administered through
// scripts/mariadb-test-server.sh, in a folder of the build tree.
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace quorvix::test {

class MariadbServer {
 public:
  // Starts the server; waits at most `start_timeout_s` for it to answer.
  // ok() tells whether it came up; error() says why not.
  explicit MariadbServer(int start_timeout_s = 60);
  ~MariadbServer();
  MariadbServer(const MariadbServer&) = delete;
  MariadbServer& operator=(const MariadbServer&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  unsigned port() const { return port_; }
  const std::filesystem::path& socket() const { return socket_; }

  // Runs UTF-8 SQL text with the client (utf8mb4 connection) in `database`
  // (none when empty). Returns the client's output; sets `failed` on a non-zero exit.
  std::string sql(const std::string& text, const std::string& database = {}, bool* failed = nullptr) const;

  // A fresh database made from the operator schema, with a user `name` whose
  // password is `name` and who may use only that database.
  bool create_catalogue(const std::string& name) const;

 private:
  TempDir dir_;
  std::filesystem::path socket_;
  unsigned port_ = 0;
#ifdef _WIN32
  std::string unix_dir_;  // the server's folder as the Linux side names it
#else
  pid_t pid_ = -1;
#endif
  std::string error_;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
unsigned free_loopback_port();

}  // namespace quorvix::test
