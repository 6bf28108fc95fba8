// The two bindings against the testbed's reference builds: loading and its
// errors, the launch calls with their callbacks on the UI thread, and account
// requests and replies as the login server reads and writes them. On Windows the
// libraries are the Windows builds and the login server is the Linux testbed's,
// in a process of its own.
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/dispatch.hpp"
#include "base/gbk.hpp"
#include "base/system.hpp"
#include "interfaces/box_interface.hpp"
#include "interfaces/hook_library.hpp"
#include "launch/start_records.hpp"
#include "library_peer.hpp"
#include "support/eventually.hpp"
#include "support/system_platform.hpp"
#include "support/test_support.hpp"
#ifdef _WIN32
#include "support/remote_peers.hpp"
#else
#include "login_service.hpp"
#endif

namespace fs = std::filesystem;

namespace quorvix {
namespace {

const fs::path kBin = QUORVIX_BIN_DIR;

// Runs the UI queue until `done` holds (the libraries call back on their own threads).
template <class Pred>
bool pump(ManualDispatcher& ui, Pred done) {
  return test::eventually([&] {
    ui.run_pending();
    return done();
  });
}

std::string gbk(const char* utf8) {
  return utf8_to_gbk(utf8);
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::optional<nlohmann::json> read_report(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return nlohmann::json::parse(in, nullptr, false);
}

#ifdef _WIN32
using LoginServer = test::RemoteLoginService;
void set_env(const char* name, const std::string& value) {
  _putenv_s(name, value.c_str());
}
void unset_env(const char* name) {
  _putenv_s(name, "");
}
#else
using LoginServer = testbed::LoginService;
void set_env(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
}
void unset_env(const char* name) {
  ::unsetenv(name);
}
#endif

int this_process() {
  return static_cast<int>(current_process_id());
}

// The parent of `pid` as the process list shows it; -1 when it is not running.
int parent_of(int pid) {
  for (const auto& p : SystemPlatform().list_processes())
    if (p.pid == pid) return p.parent_pid;
  return -1;
}

TEST(ClosedLibraryLoading, MissingLibraryAndMissingExportAreErrorsNotCrashes) {
  test::TempDir dir;
  ManualDispatcher ui;
  BoxInterface box({dir.path()}, ui);
  std::string buffer;
  auto missing = box.register_account("", "", buffer);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().fault, LibraryFault::library_missing);
  EXPECT_FALSE(box.unpack_game(
      1, [] {}, [](int) {}));

  // It is looked for again on the next call: the update window may bring it.
  fs::copy_file(kBin / "BoxInterface.dll", dir / "BoxInterface.dll");
  auto refused = box.init_game("", (dir / "no-such-folder/").string(), "", "", 0, 0);
  ASSERT_TRUE(refused) << describe(refused.error());
  EXPECT_EQ(*refused, 0);

  // A library without the expected exports (the game-interface build under the
  // hook library's name).
  test::TempDir other;
  fs::copy_file(kBin / "BoxInterface.dll", other / "Quorvix.dll");
  HookLibrary hook({other.path()}, ui);
  auto no_export = hook.init("127.0.0.1", 1, [](const std::string&, const std::string&) {});
  ASSERT_FALSE(no_export);
  EXPECT_EQ(no_export.error().fault, LibraryFault::export_missing);
  EXPECT_EQ(no_export.error().detail, "Init");
  EXPECT_FALSE(hook.uninit());
  EXPECT_EQ(ui.run_pending(), 0u);
}

TEST(BoxInterfaceLaunch, UnpacksWithProgressThenStartsTheClientWithItsRecord) {
  test::TempDir dir;
  const fs::path game = dir / "game1";
  fs::create_directories(game);
  fs::copy_file(kBin / "stand-in/Client.exe", game / "Client.exe");
  write_bytes(game / "Client.dat", std::string(300 * 1024, 'x'));
  const fs::path report = dir / "report.json";
  set_env("QUORVIX_CLIENT_REPORT", report.string());

  ManualDispatcher ui;
  BoxInterface box({kBin}, ui);
  auto handle = box.init_game("key", game.string() + "/", (game / "Client.exe").string(),
                              (game / "Client.dat").string(), 0x1234, this_process());
  ASSERT_TRUE(handle) << describe(handle.error());
  ASSERT_NE(*handle, 0);

  const auto ui_thread = std::this_thread::get_id();
  std::vector<int> progress;
  bool done = false, progress_after_done = false, off_thread = false;
  ASSERT_TRUE(box.unpack_game(
      *handle,
      [&] {
        done = true;
        off_thread |= std::this_thread::get_id() != ui_thread;
      },
      [&](int percent) {
        progress.push_back(percent);
        progress_after_done |= done;
        off_thread |= std::this_thread::get_id() != ui_thread;
      }));
  ASSERT_TRUE(pump(ui, [&] { return done; }));
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_FALSE(progress_after_done);
  EXPECT_FALSE(off_thread);

  StartInputs in;
  in.game_folder = "game1";
  in.login_host = "127.0.0.1";
  in.login_port = 7000;
  in.server_second_host = "127.0.0.2";
  in.server_second_port = 7100;
  in.resolution = "1024 X 768";
  in.window_mode = 1;
  const auto record = start_record(in);
  ASSERT_TRUE(record);
  bool started = false;
  auto pid = box.start_game(*handle, *record, [&] { started = true; });
  ASSERT_TRUE(pid);
  ASSERT_GT(*pid, 0);
  EXPECT_FALSE(started);  // only ever on the UI thread, through the queue
  ASSERT_TRUE(pump(ui, [&] { return started; }));

  // The client runs in the game folder, as a child of this process, with the record.
  std::optional<nlohmann::json> r;
  ASSERT_TRUE(test::eventually([&] { return (r = read_report(report)) && !r->is_discarded(); }));
  EXPECT_EQ(parent_of(*pid), this_process());
  EXPECT_EQ(fs::path((*r)["working_dir"].get<std::string>()), fs::canonical(game));
  const auto& rec = (*r)["start_record"];
  EXPECT_EQ(rec["game_folder"], "game1");
  EXPECT_EQ(rec["login_host"], "127.0.0.1");
  EXPECT_EQ(rec["login_port"], 7000);
  EXPECT_EQ(rec["second_port"], 7100);
  EXPECT_EQ(rec["width"], 1024);
  EXPECT_EQ(rec["height"], 768);

  write_bytes(report.string() + ".exit", "");
  EXPECT_TRUE(test::eventually([&] { return parent_of(*pid) == -1; }));
  unset_env("QUORVIX_CLIENT_REPORT");
}

TEST(BoxInterfaceLaunch, RefusalsComeBackAsResults) {
  test::TempDir dir;
  ManualDispatcher ui;
  BoxInterface box({kBin}, ui);
  const std::string record(756, '\0');
  EXPECT_EQ(*box.start_game(987654, record, [] {}), -1);  // unknown handle

  auto handle = box.init_game("", dir.path().string() + "/", (dir / "Client.exe").string(), "", 0, 0);
  ASSERT_TRUE(handle && *handle != 0);
  EXPECT_EQ(*box.start_game(*handle, record, [] {}), -4);  // no client to start
  set_env("QUORVIX_BOX_START_RESULT", "-3");
  EXPECT_EQ(*box.start_game(*handle, record, [] {}), -3);
  unset_env("QUORVIX_BOX_START_RESULT");

  // An unknown handle still ends its unpack, so nobody waits for ever.
  bool done = false;
  ASSERT_TRUE(box.unpack_game(
      987654, [&] { done = true; }, [](int) {}));
  EXPECT_TRUE(pump(ui, [&] { return done; }));
}

// A length-prefixed field at `at` of a record.
void put_field(std::string& record, size_t at, const std::string& text) {
  record[at] = static_cast<char>(text.size());
  record.replace(at + 1, text.size(), text);
}

std::string sent_text(const std::string& buffer) {
  return buffer.substr(0, buffer.find('\0'));
}

TEST(BoxInterfaceAccounts, RequestsReachTheLoginServerIntact) {
  ManualDispatcher ui;
  BoxInterface box({kBin}, ui);
  std::string buffer;

  std::string first(174, '\0'), second(101, '\0');
  put_field(first, 0, "player1");
  put_field(first, 31, "secret");
  put_field(first, 48, gbk("张三"));
  put_field(first, 99, gbk("问题一"));
  put_field(second, 0, gbk("问题二"));
  put_field(second, 34, "19900101");
  put_field(second, 59, gbk("张三"));
  auto rc = box.register_account(first, second, buffer);
  ASSERT_TRUE(rc);
  ASSERT_GT(*rc, 0);
  ASSERT_EQ(buffer.size(), 8192u);
  // Sent up to its zero byte, in a login frame.
  auto reg = testbed::parse_library_frame("#1" + sent_text(buffer) + "!");
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->op, testbed::LibraryOp::register_account);
  ASSERT_EQ(reg->fields.size(), 14u);
  EXPECT_EQ(reg->fields[0], "player1");
  EXPECT_EQ(reg->fields[1], "secret");
  EXPECT_EQ(reg->fields[2], gbk("张三"));
  EXPECT_EQ(reg->fields[5], gbk("问题一"));
  EXPECT_EQ(reg->fields[8], gbk("问题二"));
  EXPECT_EQ(reg->fields[10], "19900101");
  EXPECT_EQ(reg->fields[12], gbk("张三"));

  // Change and recovery are sent as the whole buffer, zero bytes included.
  ASSERT_GT(*box.change_password("player1", "old", gbk("新密码"), buffer), 0);
  auto change = testbed::parse_library_frame("#2" + buffer + "!");
  ASSERT_TRUE(change);
  EXPECT_EQ(change->op, testbed::LibraryOp::change_password);
  EXPECT_EQ(change->fields, (std::vector<std::string>{"player1", "old", gbk("新密码")}));

  ASSERT_GT(*box.forgot_password("player1", "q1", "a1", "q2", "a2", "19900101", buffer), 0);
  auto forgot = testbed::parse_library_frame("#3" + buffer + "!");
  ASSERT_TRUE(forgot);
  EXPECT_EQ(forgot->fields, (std::vector<std::string>{"player1", "q1", "a1", "q2", "a2", "19900101"}));

  ASSERT_TRUE(box.random_code({{60, 10}, {10, 10}}, buffer));
  auto answer = testbed::parse_library_frame("#4" + buffer + "!");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->op, testbed::LibraryOp::verify_answer);
  EXPECT_EQ(answer->points, (std::vector<std::pair<int32_t, int32_t>>{{60, 10}, {10, 10}}));

  // The library's own refusal: no account.
  EXPECT_EQ(*box.change_password("", "old", "new", buffer), 0);
}

TEST(BoxInterfaceAccounts, DecodesTheReplyStreamInAnyChunking) {
  ManualDispatcher ui;
  BoxInterface box({kBin}, ui);
  const std::string blob("PNG\0\x01\x02!#", 8);
  const std::string stream = testbed::box_result_reply(1, -3) + testbed::box_result_reply(6, 0, blob) +
                             testbed::box_result_reply(4, 0, "pw123");
  struct Result {
    int32_t kind;
    int64_t code;
    std::string data;
    bool operator==(const Result&) const = default;
  };
  std::vector<Result> got;
  auto collect = [&](int32_t kind, int64_t code, std::string_view data) {
    got.push_back({kind, code, std::string(data)});
  };

  // A stream cut inside a message is not consumed and reports nothing...
  const size_t cut = stream.size() / 2;
  EXPECT_EQ(*box.decode_message_stream(stream.substr(0, cut), collect), 0);
  EXPECT_TRUE(got.empty());
  // ...and the accumulated bytes give every result once, in order.
  EXPECT_EQ(*box.decode_message_stream(stream, collect), 1);
  EXPECT_EQ(got, (std::vector<Result>{{1, -3, ""}, {6, 0, blob}, {4, 0, std::string("pw123\0", 6)}}));

  // The caller's order for a message in three pieces: each new piece alone,
  // then everything it keeps. A piece that continues a message is not consumed
  // alone, so the head is kept until the message is whole.
  got.clear();
  const std::string one = testbed::box_result_reply(6, 0, std::string(300, 'x'));
  std::string kept;
  for (size_t at = 0; at < one.size(); at += 120) {
    const std::string piece = one.substr(at, 120);
    if (*box.decode_message_stream(piece, collect) != 0) {
      kept.clear();
      continue;
    }
    kept += piece;
    if (*box.decode_message_stream(kept, collect) == 1) kept.clear();
  }
  EXPECT_EQ(got, (std::vector<Result>{{6, 0, std::string(300, 'x')}}));

  // Bytes that are no reply are consumed without a result, so they never block later ones.
  got.clear();
  EXPECT_NE(*box.decode_message_stream("garbage", collect), 0);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(ui.run_pending(), 0u);  // nothing went through the queue
}

TEST(HookLibraryLink, TalksToTheLoginServerAndReportsOnTheUiThread) {
#ifdef _WIN32
  if (const char* bed = std::getenv("QUORVIX_LINUX_TESTBED"); !bed || !*bed)
    GTEST_SKIP() << "no Linux testbed to run the login server (configure with QUORVIX_LINUX_TESTBED)";
#endif
  LoginServer server;
  ASSERT_TRUE(server.start());
  // The server reads each request the library sends on its own connection and
  // answers on it.
  auto answer = [&](size_t nth, testbed::LibraryOp op, const std::string& reply) {
    if (!server.wait_for_frames(nth, 20000)) return false;
    auto req = testbed::parse_library_frame(server.frames()[nth - 1]);
    if (!req || req->route != testbed::LibraryRoute::hook || req->op != op || req->fields.empty() ||
        req->fields[0] != "player1")
      return false;
    server.send_all(reply);
    return true;
  };

  ManualDispatcher ui;
  HookLibrary hook({kBin}, ui);
  const auto ui_thread = std::this_thread::get_id();
  std::vector<std::pair<std::string, std::string>> got;
  bool off_thread = false;
  auto on_message = [&](const std::string& message, const std::string& extra) {
    off_thread |= std::this_thread::get_id() != ui_thread;
    got.emplace_back(message, extra);
  };
  ASSERT_TRUE(hook.init("127.0.0.1", server.port(), on_message));
  ASSERT_TRUE(pump(ui, [&] { return got.size() == 1; }));
  EXPECT_EQ(got[0].first, gbk("连接服务器成功！"));

  EXPECT_EQ(*hook.process_msg_begin("player1\told\tnew\t\t", 3), 1);
  ASSERT_TRUE(answer(1, testbed::LibraryOp::change_password, testbed::hook_message_reply(gbk("密码修改成功。"))));
  ASSERT_TRUE(pump(ui, [&] { return got.size() == 2; }));
  EXPECT_EQ(got[1], std::make_pair(gbk("密码修改成功。"), std::string()));

  EXPECT_EQ(*hook.process_msg_begin("player1\tq1\ta1\tq2\ta2\t19900101\t\t", 2), 1);
  ASSERT_TRUE(
      answer(2, testbed::LibraryOp::forgot_password, testbed::hook_message_reply(gbk("密码找回成功！"), "pw123")));
  ASSERT_TRUE(pump(ui, [&] { return got.size() == 3; }));
  EXPECT_EQ(got[2], std::make_pair(gbk("密码找回成功！"), std::string("pw123")));
  EXPECT_FALSE(off_thread);

  // UnInit closes the link; a later request goes nowhere.
  ASSERT_TRUE(hook.uninit());
  EXPECT_TRUE(server.wait_for_open(0, 20000));
  EXPECT_EQ(*hook.process_msg_begin("x", 1), 0);

  // A login server that is not there.
  const uint16_t port = server.port();
  server.stop();
  got.clear();
  ASSERT_TRUE(hook.init("127.0.0.1", port, on_message));
  ASSERT_TRUE(pump(ui, [&] { return got.size() == 1; }));
  EXPECT_EQ(got[0].first, gbk("服务器连接失败！"));
  hook.uninit();
}

}  // namespace
}  // namespace quorvix
