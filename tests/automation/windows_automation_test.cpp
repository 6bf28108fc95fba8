// The automation channel's Windows transport: a loopback port found through an
// address file only the user reads, and a token that admits a connection.
#include <winsock2.h>
// After winsock2.h.
#include <ws2tcpip.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "automation_transport.hpp"
#include "base/files.hpp"
#include "support/test_support.hpp"

namespace quorvix::gui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::TempDir;

SOCKET connect_to(int port) {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  addr.sin_port = ::htons(static_cast<u_short>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

void send_all(SOCKET s, const std::string& bytes) {
  ASSERT_EQ(::send(s, bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
}

std::string receive_some(SOCKET s) {
  DWORD ms = 10000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
  char buf[256];
  const int n = ::recv(s, buf, sizeof(buf), 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

class WindowsAutomation : public ::testing::Test {
 protected:
  void SetUp() override {
    address_ = dir_ / "auto.json";
    listener_ = open_automation_listener(address_.string());
    ASSERT_TRUE(listener_);
    found_ = json::parse(read_file(address_).value_or(""), nullptr, false);
    ASSERT_TRUE(found_.is_object()) << "address file: " << read_file(address_).value_or("(none)");
  }
  int port() const { return found_["port"].get<int>(); }
  std::string token() const { return found_["token"].get<std::string>(); }

  TempDir dir_;
  fs::path address_;
  std::unique_ptr<AutomationListener> listener_;
  json found_;
};

TEST_F(WindowsAutomation, OnlyTheTokenOfTheAddressFileAdmitsAConnection) {
  ASSERT_EQ(token().size(), 64u);
  EXPECT_EQ(token().find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string off_by_one = token();
  off_by_one.back() = off_by_one.back() == '0' ? '1' : '0';
  struct Case {
    const char* label;
    std::string first;  // what the peer sends, then it waits
    bool admitted;
  } cases[] = {
      {"the token, a request right behind it", json{{"token", token()}}.dump() + "\n{\"op\":\"idle\"}\n", true},
      {"one digit off", json{{"token", off_by_one}}.dump() + "\n", false},
      {"a request instead", "{\"op\":\"model\"}\n", false},
      {"not JSON", token() + "\n", false},
      {"a line without end past the limit", std::string(4096, '{'), false},
      {"nothing, then the end", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const SOCKET peer = connect_to(port());
    ASSERT_NE(peer, INVALID_SOCKET);
    auto conn = listener_->accept();
    ASSERT_TRUE(conn);
    if (c.first.empty()) {
      ::shutdown(peer, SD_SEND);
    } else {
      send_all(peer, c.first);
    }
    EXPECT_EQ(conn->admit().empty(), c.admitted);
    if (c.admitted) {
      EXPECT_EQ(receive_some(peer), "{\"ok\":true}\n");
      // What came behind the token line is read first, then the socket.
      send_all(peer, "more");
      std::string got;
      char buf[64];
      for (long n; got.find("more") == std::string::npos && (n = conn->read(buf, sizeof(buf))) > 0;) got.append(buf, n);
      EXPECT_EQ(got, "{\"op\":\"idle\"}\nmore");
    }
    ::closesocket(peer);
  }
}

TEST_F(WindowsAutomation, ShutdownWakesAcceptAndRead) {
  const SOCKET peer = connect_to(port());
  ASSERT_NE(peer, INVALID_SOCKET);
  auto conn = listener_->accept();
  ASSERT_TRUE(conn);
  send_all(peer, json{{"token", token()}}.dump() + "\n");
  ASSERT_EQ(conn->admit(), "");
  auto reading = std::async(std::launch::async, [&] {
    char buf[16];
    return conn->read(buf, sizeof(buf));
  });
  auto accepting = std::async(std::launch::async, [&] { return listener_->accept() == nullptr; });
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  conn->shutdown();
  listener_->shutdown();
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reading.get(), 0);
  ASSERT_EQ(accepting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(accepting.get());
  ::closesocket(peer);
}

TEST_F(WindowsAutomation, AnExistingFileIsNeverReplacedAndTheOwnIsRemoved) {
  // A second channel at the same address does not open and leaves the file.
  const std::string before = read_file(address_).value_or("");
  EXPECT_FALSE(open_automation_listener(address_.string()));
  EXPECT_EQ(read_file(address_).value_or(""), before);
  listener_->remove_endpoint();
  EXPECT_FALSE(fs::exists(address_));

  // Screenshots take the same way: a new file only.
  const fs::path shot = dir_ / "shot.png";
  EXPECT_EQ(write_new_file(shot.string(), "PNG"), "");
  EXPECT_NE(write_new_file(shot.string(), "again"), "");
  EXPECT_EQ(read_file(shot).value_or(""), "PNG");
  EXPECT_NE(write_new_file((dir_ / "none" / "x.png").string(), "PNG"), "");
}

}  // namespace
}  // namespace quorvix::gui
