// The automation channel's own rules, on the real server class in this process
// (no display needed): who may connect, what it refuses, where screenshots go.
#include <fcntl.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "automation.hpp"
#include "base/files.hpp"
#include "support/test_support.hpp"

namespace quorvix::gui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::TempDir;

int connect_to(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One answer line, or "" when the connection closed or nothing came within 10 s.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0 || ::read(fd, &c, 1) != 1) return "";
    line += c;
  }
  return line;
}

std::string ask(int fd, const std::string& line) {
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "";
  return read_line(fd);
}

bool closed_by_peer(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c;
  return ::poll(&p, 1, 10000) == 1 && ::read(fd, &c, 1) == 0;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

AutomationServer::Handler echo() {
  return [](const json& req) { return json{{"ok", true}}; };
}

TEST(AutomationChannel, OpensOnlyInAPrivateFolderAndNeverRemovesAFile) {
  TempDir tmp;
  fs::create_directories(tmp / "shared");
  fs::permissions(tmp / "shared", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  fs::create_directories(tmp / "private");
  fs::permissions(tmp / "private", fs::perms::owner_all);
  ASSERT_TRUE(write_file_atomic(tmp / "private" / "file.sock", "keep me"));
  fs::create_directory_symlink(tmp / "private", tmp / "link");
  struct Case {
    const char* label;
    fs::path socket;
    bool opens;
  } cases[] = {
      {"missing folder is made private", tmp / "new" / "a.sock", true},
      {"private folder", tmp / "private" / "a.sock", true},
      {"folder others can write", tmp / "shared" / "a.sock", false},
      {"folder reached through a link", tmp / "link" / "b.sock", false},
      {"a file in the socket's place", tmp / "private" / "file.sock", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto server = std::make_unique<AutomationServer>(c.socket.string(), echo());
    EXPECT_EQ(server->start(), c.opens);
    if (c.opens) {
      EXPECT_EQ(mode_of(c.socket.parent_path()), 0700u);
      EXPECT_EQ(mode_of(c.socket), 0600u);
    } else {
      EXPECT_EQ(fs::exists(c.socket), c.socket.filename() == "file.sock");
    }
  }
  EXPECT_EQ(read_file(tmp / "private" / "file.sock").value_or(""), "keep me");
}

TEST(AutomationChannel, RefusesLongLinesAndMoreThanItsConnections) {
  TempDir tmp;
  const fs::path path = tmp / "ch" / "s.sock";
  AutomationServer server(path.string(), echo());
  ASSERT_TRUE(server.start());
  // A line that is no request is answered on the connection's own thread,
  // which is enough to show that the connection is served.
  const std::string served = "not a JSON object";

  std::vector<int> clients;
  for (size_t i = 0; i < kMaxClients; ++i) {
    clients.push_back(connect_to(path));
    ASSERT_GE(clients.back(), 0);
    EXPECT_NE(ask(clients.back(), "hello\n").find(served), std::string::npos);
  }
  const int extra = connect_to(path);
  ASSERT_GE(extra, 0);
  EXPECT_NE(read_line(extra).find("too many connections"), std::string::npos);
  EXPECT_TRUE(closed_by_peer(extra));
  ::close(extra);

  // A freed place is served again (the server notices the close shortly after).
  ::close(clients.back());
  clients.pop_back();
  std::string answer;
  for (int attempt = 0; attempt < 100 && answer.find(served) == std::string::npos; ++attempt) {
    const int fd = connect_to(path);
    answer = ask(fd, "hello\n");
    if (answer.find(served) != std::string::npos) {
      clients.push_back(fd);
    } else {
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_NE(answer.find(served), std::string::npos) << answer;

  // A line past 1 MiB, with or without its end, is refused and the connection ends.
  for (bool with_newline : {false, true}) {
    SCOPED_TRACE(with_newline);
    const int fd = clients.back();
    clients.pop_back();
    std::string line = "{\"op\":\"" + std::string(kMaxRequestLine, 'x');
    if (with_newline) line += "\"}\n";
    EXPECT_NE(ask(fd, line).find("longer than 1 MiB"), std::string::npos);
    EXPECT_TRUE(closed_by_peer(fd));
    ::close(fd);
  }
  for (int fd : clients) ::close(fd);
}

TEST(AutomationChannel, RefusesAPeerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user (effective uid nobody)";
  TempDir tmp;
  const fs::path path = tmp / "ch" / "s.sock";
  AutomationServer server(path.string(), echo());
  ASSERT_TRUE(server.start());
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Effective uid nobody (what the peer credentials report) while file access
    // still goes as root: the folder alone would keep a real stranger out, so
    // this reaches the socket the way a mistake in the folder's mode would.
    if (::seteuid(65534) != 0) ::_exit(2);
    ::setfsuid(0);
    const int fd = connect_to(path);
    if (fd < 0) ::_exit(3);
    const std::string line = read_line(fd);  // refused before any request
    ::_exit(line.find("another user") != std::string::npos && closed_by_peer(fd) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

TEST(AutomationChannel, ScreenshotsMakeNewFilesOrReplaceOnlyInTheShotsFolder) {
  TempDir tmp;
  const fs::path shots = tmp / "shots";
  fs::create_directories(shots);
  ASSERT_TRUE(write_file_atomic(tmp / "victim", "victim"));
  ASSERT_TRUE(write_file_atomic(tmp / "old.png", "old"));
  ASSERT_TRUE(write_file_atomic(shots / "old.png", "old"));
  fs::create_symlink(tmp / "victim", tmp / "link.png");
  fs::create_symlink(tmp / "victim", shots / "link.png");
  struct Case {
    const char* label;
    fs::path path;
    bool written;
  } cases[] = {
      {"new file anywhere", tmp / "new.png", true},
      {"existing file outside the shots folder", tmp / "old.png", false},
      {"link outside the shots folder", tmp / "link.png", false},
      {"existing file in the shots folder", shots / "old.png", true},
      {"link in the shots folder is replaced, not followed", shots / "link.png", true},
      {"missing folder", tmp / "none" / "x.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string error = write_screenshot(c.path.string(), "PNG", shots.string());
    EXPECT_EQ(error.empty(), c.written) << error;
    if (c.written) {
      EXPECT_EQ(read_file(c.path).value_or(""), "PNG");
    }
  }
  EXPECT_EQ(read_file(tmp / "old.png").value_or(""), "old");
  EXPECT_EQ(read_file(tmp / "victim").value_or(""), "victim");
  // Without a shots folder nothing is replaced.
  EXPECT_FALSE(write_screenshot((shots / "old.png").string(), "again", "").empty());
  EXPECT_EQ(read_file(shots / "old.png").value_or(""), "PNG");
}

}  // namespace
}  // namespace quorvix::gui
