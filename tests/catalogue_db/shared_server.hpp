#pragma once
#include "support/mariadb_server.hpp"

namespace quorvix::test {

// The one server of this test program, started on first use and stopped when
// the program ends. Each test makes its own database in it.
inline MariadbServer& shared_server() {
  static MariadbServer server;
  return server;
}

}  // namespace quorvix::test
