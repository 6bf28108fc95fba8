#include "support/mariadb_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace quorvix::test {
namespace {

namespace fs = std::filesystem;

// Runs a program to its end with stdin from `input_file` (none when empty) and
// stdout+stderr into `output_file`. Returns the exit status, -1 when it could
// not run.
int run_program(const std::vector<std::string>& args, const fs::path& input_file, const fs::path& output_file) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!input_file.empty()) {
      if (!freopen(input_file.c_str(), "r", stdin)) _exit(126);
    } else {
      if (!freopen("/dev/null", "r", stdin)) _exit(126);
    }
    // stdout is reopened before stderr is made a copy of it; in the other order stderr would still
    // go to the parent's old output.
    if (!freopen(output_file.c_str(), "w", stdout)) _exit(126);
    dup2(STDOUT_FILENO, STDERR_FILENO);
    // execvp wants a null-terminated array of mutable pointers. They point into the strings of
    // `args`, which must stay alive until the call.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp failed. `_exit` leaves out the exit handlers and stream buffers
    // that the child copied from the test process, which would otherwise run or be written twice.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait; without the retry the child would stay unreaped and `status`
  // would still be 0, which reads as success.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by a signal has no exit status and gives -1 as well.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty string, so a missing log just leaves the error
// message without details.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A completed TCP connect counts as an answer; nothing is sent or read.
bool answers(unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

std::vector<std::string> user_args() {
  // The server refuses to run as root unless told to.
  if (geteuid() == 0) return {"--user=root"};
  return {};
}

}  // namespace

// Binding to port 0 lets the system choose, and getsockname reads the choice back. The socket is
// closed before the return, so the port is not reserved for the caller. 0 means that no port was
// found.
unsigned free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  unsigned port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

MariadbServer::MariadbServer(int start_timeout_s) {
  const fs::path data = dir_.path() / "data";
  // Temporary tables in a folder of the server's own, not the shared /tmp.
  const fs::path tmp = dir_.path() / "tmp";
  std::error_code ec;
  fs::create_directories(tmp, ec);
  socket_ = dir_.path() / "sock";
  std::vector<std::string> install = {"mariadb-install-db",
                                      "--no-defaults",
                                      "--auth-root-authentication-method=normal",
                                      "--skip-test-db",
                                      "--datadir=" + data.string(),
                                      "--tmpdir=" + tmp.string()};
  for (const std::string& a : user_args()) install.push_back(a);
  // The bootstrap has been seen to fail once under heavy load (a temporary table
  // gone before it was dropped); a second try starts from an empty data folder.
  bool installed = false;
  for (int attempt = 0; attempt < 2 && !installed; ++attempt) {
    installed = run_program(install, {}, dir_.path() / "install.log") == 0;
    if (!installed) fs::remove_all(data, ec);
  }
  if (!installed) {
    error_ = "mariadb-install-db failed: " + slurp(dir_.path() / "install.log");
    return;
  }
  port_ = free_loopback_port();
  std::vector<std::string> server = {"mariadbd",
                                     "--no-defaults",
                                     "--datadir=" + data.string(),
                                     "--tmpdir=" + tmp.string(),
                                     "--socket=" + socket_.string(),
                                     "--pid-file=" + (dir_.path() / "pid").string(),
                                     "--log-error=" + (dir_.path() / "error.log").string(),
                                     "--skip-networking=0",
                                     "--bind-address=127.0.0.1",
                                     "--port=" + std::to_string(port_),
                                     "--skip-name-resolve",
                                     "--innodb-buffer-pool-size=16M",
                                     "--skip-log-bin"};
  for (const std::string& a : user_args()) server.push_back(a);
  pid_ = fork();
  if (pid_ == 0) {
    if (!freopen("/dev/null", "r", stdin) || !freopen((dir_.path() / "server.out").c_str(), "w", stdout)) _exit(126);
    dup2(STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : server) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid_ < 0) {
    error_ = "cannot start mariadbd";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(start_timeout_s);
  while (!(fs::exists(socket_) && answers(port_))) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "mariadbd ended: " + slurp(dir_.path() / "error.log");
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      error_ = "mariadbd did not answer in time: " + slurp(dir_.path() / "error.log");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

MariadbServer::~MariadbServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  // SIGTERM gives the server up to 30 seconds to shut down; after that SIGKILL ends it and the
  // blocking waitpid reaps it. `dir_` is destroyed after this body, so the server is gone before
  // its folder is.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Each call takes a new number for its files, so the first uses in1.sql and out1.txt and the
// second in2.sql and out2.txt. The returned text includes the client's error messages, since both
// streams go to the output file.
std::string MariadbServer::sql(const std::string& text, const std::string& database, bool* failed) const {
  static int counter = 0;
  const fs::path input = dir_.path() / ("in" + std::to_string(++counter) + ".sql");
  const fs::path output = dir_.path() / ("out" + std::to_string(counter) + ".txt");
  // The temporary stream is closed at the end of this statement, so the whole text is in the file
  // before the client opens it.
  std::ofstream(input, std::ios::binary) << text;
  std::vector<std::string> args = {"mariadb", "--no-defaults",       "--socket=" + socket_.string(),   "--user=root",
                                   "--batch", "--skip-column-names", "--default-character-set=utf8mb4"};
  if (!database.empty()) args.push_back("--database=" + database);
  const int rc = run_program(args, input, output);
  if (failed) *failed = rc != 0;
  return slurp(output);
}

bool MariadbServer::create_catalogue(const std::string& name) const {
  const std::string schema = slurp(fs::path(QUORVIX_SOURCE_DIR) / "resources" / "catalogue.sql");
  bool failed = false;
  sql("create database " + name + ";\n" + "create user '" + name + "'@'127.0.0.1' identified by '" + name + "';\n" +
          "grant all on " + name + ".* to '" + name + "'@'127.0.0.1';\n",
      {}, &failed);
  if (failed) return false;
  sql(schema, name, &failed);
  return !failed;
}

}  // namespace quorvix::test
