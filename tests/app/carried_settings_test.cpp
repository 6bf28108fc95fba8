// What a personalised copy carries: the operator's settings and the mode-0
// client files, written by the tool and read by the launcher at start.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "app/app_settings.hpp"
#include "base/cipher.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "startup/carried.hpp"
#include "startup/startup.hpp"
#include "support/run_tool.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::arg;
using test::TempDir;

const std::string kMarker = default_startup_settings().marker();
const AttachedConfig kConfig{"12", "7", "MyGame"};

// A personalised file: image, attached configuration, and (when given) the
// carried block after a second marker.
std::string personalised_bytes(const std::optional<CarriedBlock>& block) {
  std::string bytes = "launcher image " + std::string(300, 'i') + make_attached_block(kMarker, kConfig);
  if (block) bytes += kMarker + encode_carried_block(*block);
  return bytes;
}

CarriedBlock operator_block() {
  CarriedBlock b;
  b.settings = {{"conn_key", "abc"},
                {"db_password", "pw-carried"},
                {"db_port", 3307},
                {"update_host", "u.carried"},
                {"website_url", "https://operator.test"}};
  b.files.push_back({"Client.dat", CarriedForm::packed, 6, pack_embedded_file("client", "E")});
  return b;
}

void write(const fs::path& file, const std::string& bytes) {
  ASSERT_TRUE(write_file_atomic(file, bytes));
}

// QUORVIX_SETTINGS names `settings` for the life of the object.
struct EnvSettings {
  explicit EnvSettings(const fs::path& settings) { test::set_environment("QUORVIX_SETTINGS", arg(settings)); }
  ~EnvSettings() { test::set_environment("QUORVIX_SETTINGS", ""); }
  EnvSettings(const EnvSettings&) = delete;
  EnvSettings& operator=(const EnvSettings&) = delete;
};

TEST(CarriedSettings, TheCopysSettingsApplyAndQuorvixSettingsGoesOverThemKeyByKey) {
  TempDir tmp;
  const fs::path program = tmp / "launcher";
  write(program, personalised_bytes(operator_block()));
  // The attached configuration reads exactly as it does without a block.
  const auto config = read_attached_config_file(program, kMarker);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->install_folder, "MyGame");

  auto s = launcher_settings(program);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->catalogue.db_port, 3307);
  EXPECT_EQ(s->catalogue.db_password(), "pw-carried");
  EXPECT_EQ(s->updates.update_host, "u.carried");
  EXPECT_EQ(s->launch.carried.bytes("Client.dat"), "client");

  // The file's keys replace the carried ones, in any of their forms; the rest stay.
  std::ofstream(tmp / "env.json")
      << json{{"db_port", 4000}, {"db_password_enc_hex", to_hex(des_encrypt("abc", "pw-env"), false)}}.dump();
  {
    EnvSettings env(tmp / "env.json");
    s = launcher_settings(program);
  }
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->catalogue.db_port, 4000);
  EXPECT_EQ(s->catalogue.db_password(), "pw-env");
  EXPECT_EQ(s->updates.update_host, "u.carried");
  EXPECT_EQ(s->startup.website_url, "https://operator.test");

  // A "Demo.exe" beside the launcher personalises it, settings included.
  const fs::path plain = tmp / "plain" / "launcher";
  fs::create_directories(plain.parent_path());
  write(plain, personalised_bytes(std::nullopt));
  s = launcher_settings(plain);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->catalogue.db_port, 3306);
  EXPECT_TRUE(s->launch.carried.empty());
  write(plain.parent_path() / "Demo.exe", personalised_bytes(operator_block()));
  s = launcher_settings(plain);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->catalogue.db_port, 3307);
}

TEST(CarriedSettings, ADamagedBlockStopsTheStartInsteadOfFallingBackToDefaults) {
  const std::string good = personalised_bytes(operator_block());
  const size_t block_at = good.size() - encode_carried_block(operator_block()).size();
  auto crafted = [](json settings) {
    CarriedBlock b;
    b.settings = std::move(settings);
    return personalised_bytes(b);
  };
  std::string flipped = good;
  flipped[good.size() - 3] = static_cast<char>(flipped[good.size() - 3] ^ 0x01);
  std::string shorter = good;  // the length field one less than the content
  shorter[block_at + 8] = static_cast<char>(shorter[block_at + 8] - 1);
  struct Case {
    const char* label;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"flipped byte in the content", flipped, "digest"},
      {"wrong length", shorter, "length"},
      {"cut in the middle", good.substr(0, block_at + (good.size() - block_at) / 2), "cut short"},
      {"cut inside the length", good.substr(0, block_at + 12), "cut short"},
      {"cut inside the second marker", good.substr(0, block_at - kMarker.size() / 2), "cut short"},
      {"cut after the second marker's first byte", good.substr(0, block_at - kMarker.size() + 1), "cut short"},
      {"a byte after the block", good + "x", "length"},
      {"wrong mark", good.substr(0, block_at) + "QVXCARRZ" + good.substr(block_at + 8), "mark"},
      {"a key the launcher does not know", crafted({{"db_prot", 1}}), "db_prot"},
      {"a value out of range", crafted({{"db_port", 0}}), "db_port"},
      {"a marker", crafted({{"marker", "other"}}), "marker"},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write(tmp / "launcher", c.bytes);
    const auto s = launcher_settings(tmp / "launcher");
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find(c.why), std::string::npos) << s.error().message;
    EXPECT_EQ(s.error().box_text, carried_block_error_message(default_startup_settings().website_url));
  }
}

#ifndef _WIN32
// The built launcher, personalised with the operator's settings and started
// with no QUORVIX_SETTINGS: it installs where the carried settings say. A
// damaged copy says so and ends before it touches anything. (On Windows the
// relaunched copy is a wine process the test cannot wait for; the reading
// itself is the same code, tested above.)
TEST(CarriedSettings, TheBuiltLauncherStartsWithWhatItsCopyCarries) {
  TempDir tmp;
  for (const char* d : {"home", "big", "tmp", "download"}) fs::create_directories(tmp / d);
  std::ofstream(tmp / "operator.json") << json{
      {"website_url", "https://operator.test"},
      {"install_roots", {arg(tmp / "home"), arg(tmp / "big")}},
      {"free_space_override", {{arg(tmp / "big"), 900000}}},
      {"temp_dir", arg(tmp / "tmp")}}.dump();
  const fs::path launcher = tmp / "download" / "launcher";
  test::ProgramRun r = test::run_tool({"personalise", "--uid", "12", "--game", "7", "--folder", "Carried", "--settings",
                                       arg(tmp / "operator.json"), arg(test::built_program("quorvix")), arg(launcher)});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const char* display = std::getenv("DISPLAY");
  const std::string saved_display = display ? display : "";
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  test::set_environment("DISPLAY", "");
  test::set_environment("HOME", arg(tmp / "home"));  // the compiled-in install root, should the block be ignored

  std::string damaged = read_file(launcher).value_or("");
  damaged[damaged.size() - 2] = static_cast<char>(damaged[damaged.size() - 2] ^ 0x20);
  write(tmp / "download" / "damaged", damaged);
  fs::permissions(tmp / "download" / "damaged", fs::perms::owner_all);
  const test::ProgramRun bad = test::run_program(tmp / "download" / "damaged", {});

  r = test::run_program(launcher, {});
  // The relaunched copy writes its runtime file; "del.dat" goes to the carried
  // temporary folder, where it stays until a copy that gets as far as the
  // clean-up (the launcher without a front end) takes the old copy away.
  auto done = [&] {
    return fs::exists(tmp / "big" / "Carried" / kBrowserEngineFile) &&
           (fs::exists(tmp / "tmp" / "del.dat") || !fs::exists(launcher));
  };
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  test::set_environment("DISPLAY", saved_display);
  test::set_environment("HOME", saved_home);

  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(done());
  EXPECT_TRUE(fs::exists(tmp / "big" / "Carried" / "launcher"));

  EXPECT_EQ(bad.exit_code, 1) << bad.err;
  EXPECT_NE(bad.err.find("digest"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("错误代码:003"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(tmp / "home" / "Carried"));
  EXPECT_FALSE(fs::exists(tmp / "download" / "Data"));
}
#endif

// ---- The tool: personalise and read-config ----------------------------------

class PersonaliseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    write(tmp_ / "image", "launcher image " + std::string(1000, 'i'));
    std::ofstream(tmp_ / "operator.json") << json{
        {"db_host", "db.operator.test"},
        {"db_password", "pw-secret-1"},
        {"list_rc4_key_hex", "0011223344556677"},
        {"update_host", "updates.operator.test"},
        {"db_port", 3307}}.dump();
    write(tmp_ / "progress.bmp", std::string(165256, 'B'));
    write(tmp_ / "d3dx.dll", "the d3dx library");
    write(tmp_ / "client.dat", "the client program");
  }
  std::vector<std::string> personalise_args(std::vector<std::string> extra, const std::string& out = "out") {
    std::vector<std::string> a = {"personalise", "--uid", "12", "--game", "7", "--folder", "我的游戏"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back(arg(tmp_ / "image"));
    a.push_back(arg(tmp_ / out));
    return a;
  }
  std::vector<std::string> full_kit() {
    return {"--settings", arg(tmp_ / "operator.json"),
            "--carry",    "progress.bmp=" + arg(tmp_ / "progress.bmp"),
            "--carry",    "D3DX81ab.dll=" + arg(tmp_ / "d3dx.dll"),
            "--carry",    "Client.dat=" + arg(tmp_ / "client.dat")};
  }
  TempDir tmp_;
};

TEST_F(PersonaliseTool, TheCopyCarriesSettingsAndFilesAndReadConfigShowsThem) {
  test::ProgramRun r = test::run_tool(personalise_args(full_kit()));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string bytes = read_file(tmp_ / "out").value_or("");
  EXPECT_EQ(bytes.find("pw-secret-1"), std::string::npos);
  EXPECT_EQ(bytes.find("0011223344556677"), std::string::npos);
  EXPECT_EQ(bytes.find("the client program"), std::string::npos);
#ifndef _WIN32
  EXPECT_TRUE((fs::status(tmp_ / "out").permissions() & fs::perms::owner_exec) != fs::perms::none);
#endif

  r = test::run_tool({"read-config", arg(tmp_ / "out")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "12\n7\n我的游戏\n"
            "carried settings:\n"
            "  db_host: \"db.operator.test\"\n"
            "  db_password: ***\n"
            "  db_port: 3307\n"
            "  list_rc4_key_hex: ***\n"
            "  update_host: \"updates.operator.test\"\n"
            "carried files:\n"
            "  progress.bmp: 165256\n"
            "  D3DX81ab.dll: 16\n"
            "  Client.dat: 18\n");
  r = test::run_tool({"read-config", "--show-secrets", arg(tmp_ / "out")});
  EXPECT_NE(r.out.find("  db_password: \"pw-secret-1\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  list_rc4_key_hex: \"0011223344556677\"\n"), std::string::npos) << r.out;

  // What a launch writes comes back byte for byte.
  auto block = read_carried_block_file(tmp_ / "out", kMarker);
  ASSERT_TRUE(block && *block);
  const CarriedFiles files((*block)->files, default_startup_settings().embed_key);
  EXPECT_EQ(files.bytes("progress.bmp"), std::string(165256, 'B'));
  EXPECT_EQ(files.bytes("D3DX81ab.dll"), "the d3dx library");
  EXPECT_EQ(files.bytes("Client.dat"), "the client program");

  // Without --settings or --carry the copy ends with its configuration text, as before.
  ASSERT_EQ(test::run_tool(personalise_args({}, "bare")).exit_code, 0);
  EXPECT_EQ(
      read_file(tmp_ / "bare").value_or(""),
      read_file(tmp_ / "image").value_or("") + make_attached_block(kMarker, {"12", "7", utf8_to_gbk("我的游戏")}));
  r = test::run_tool({"read-config", arg(tmp_ / "bare")});
  EXPECT_EQ(r.out, "12\n7\n我的游戏\n");

  // A damaged block: the configuration as before, then the fault and exit 1.
  std::string damaged = bytes;
  damaged[damaged.size() - 1] = static_cast<char>(damaged[damaged.size() - 1] ^ 0x01);
  write(tmp_ / "damaged", damaged);
  r = test::run_tool({"read-config", arg(tmp_ / "damaged")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "12\n7\n我的游戏\n");
  EXPECT_NE(r.err.find("digest"), std::string::npos) << r.err;
}

TEST_F(PersonaliseTool, WhatCannotTravelIsRefusedAndNothingIsWritten) {
  std::ofstream(tmp_ / "bad-port.json") << R"({"db_port": 0})";
  std::ofstream(tmp_ / "misspelt.json") << R"({"db_prot": 1})";
  std::ofstream(tmp_ / "marker.json") << R"({"marker": "mine"})";
  std::ofstream(tmp_ / "embed.json") << R"({"embed_key_hex": "45"})";
  const std::string bad_port_message = load_app_settings(tmp_ / "bad-port.json").error();  // the launcher's own words
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    std::string why;
  } cases[] = {
      {"a value out of range", {"--settings", arg(tmp_ / "bad-port.json")}, 1, bad_port_message},
      {"an unknown key", {"--settings", arg(tmp_ / "misspelt.json")}, 1, "db_prot"},
      {"a marker", {"--settings", arg(tmp_ / "marker.json")}, 1, "marker"},
      {"the key of the build's runtime files", {"--settings", arg(tmp_ / "embed.json")}, 1, "embed_key_hex"},
      {"a missing settings file", {"--settings", arg(tmp_ / "none.json")}, 1, "not found"},
      {"another file name", {"--carry", "Client.exe=" + arg(tmp_ / "client.dat")}, 1, "Client.exe"},
      {"a path as the name", {"--carry", "../Client.dat=" + arg(tmp_ / "client.dat")}, 1, "../Client.dat"},
      {"a missing file", {"--carry", "Client.dat=" + arg(tmp_ / "none.dat")}, 1, "none.dat"},
      {"no file", {"--carry", "Client.dat"}, 1, "NAME=FILE"},
      {"a file twice",
       {"--carry", "Client.dat=" + arg(tmp_ / "client.dat"), "--carry", "Client.dat=" + arg(tmp_ / "client.dat")},
       2,
       "twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const test::ProgramRun r = test::run_tool(personalise_args(c.args));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp_ / "out"));
  }
}

}  // namespace
}  // namespace quorvix
