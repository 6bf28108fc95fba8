// quorvix-tool release: the Windows package of a personalised launcher and the
// signature that lets the launcher's self-update accept it, run as an operator
// would. (The Linux package is installed and started by scripts/check-package.sh,
// with dpkg and the launcher's real libraries.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "support/run_tool.hpp"
#include "support/test_support.hpp"
#include "update/signature.hpp"
#include "update/zip_extract.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

using test::ToolRun;
const auto tool = [](const std::vector<std::string>& args, const fs::path& settings = {}) {
  return test::tool_output(args, settings);
};

// A stand-in Windows launcher personalised for operator 12, game 7; the real
// Windows launcher is tried under wine by hand (its front end is not built yet).
struct Kit {
  test::TempDir dir;
  std::string launcher = test::arg(dir / "launcher.exe");
  std::string engine = test::arg(dir / "aria2c.exe");
  std::string out = test::arg(dir / "out");
  Kit() {
    write_file_atomic(dir / "template.exe", "MZ" + std::string(4000, 'p'));
    write_file_atomic(dir / "aria2c.exe", "MZ engine");
    EXPECT_EQ(tool({"personalise", "--uid", "12", "--game", "7", "--folder", "热血传奇",
                    test::arg(dir / "template.exe"), launcher})
                  .rc,
              0);
  }
};

TEST(ReleaseTool, WindowsZipHoldsTheLauncherItsEngineAndAChineseReadme) {
  Kit kit;
  const ToolRun r = tool({"release", "--launcher", kit.launcher, "--out", kit.out, "--engine", kit.engine});
  ASSERT_EQ(r.rc, 0) << r.out;
  const fs::path zip = kit.dir / "out" / ("quorvix-12-7-" + std::string(launcher_build_version()) + "-windows.zip");
  ASSERT_TRUE(fs::exists(zip)) << r.out;

  const ZipReport unpacked = extract_zip_file(zip, kit.dir / "player");
  ASSERT_TRUE(unpacked.opened);
  EXPECT_EQ(unpacked.failed, 0);
  EXPECT_EQ(unpacked.written.size(), 3u);
  const fs::path folder = kit.dir / "player" / "quorvix-12-7";
  EXPECT_EQ(read_file(folder / "quorvix.exe"), read_file(kit.launcher));
  EXPECT_EQ(read_file(folder / "aria2c.exe"), read_file(kit.engine));
  const std::string readme = read_file(folder / "readme.txt").value_or("");
  EXPECT_EQ(readme.rfind("\xEF\xBB\xBF热血传奇 游戏登录器\r\n", 0), 0u) << readme;
  EXPECT_NE(readme.find("“热血传奇”文件夹"), std::string::npos) << readme;

  // What the player unpacks still reads as the operator's launcher.
  const ToolRun config = tool({"read-config", test::arg(folder / "quorvix.exe")});
  EXPECT_EQ(config.out, "12\n7\n热血传奇\n");
}

// The key that counts is the one the copy carries (its self-update checks with
// it); a copy without carried settings goes by the tool's settings.
TEST(ReleaseTool, SignsTheCopySoTheSelfUpdateAcceptsIt) {
  Kit kit;
  const ToolRun keygen = tool({"sign", "keygen", test::arg(kit.dir / "key.txt")});
  ASSERT_EQ(keygen.rc, 0) << keygen.out;
  ASSERT_EQ(tool({"sign", "keygen", test::arg(kit.dir / "other.txt")}).rc, 0);
  const std::string public_hex(trim_ascii(keygen.out));
  write_file_atomic(kit.dir / "settings.json", nlohmann::json{{"update_public_key", public_hex}}.dump());
  const fs::path settings = kit.dir / "settings.json";
  const std::string carrying = test::arg(kit.dir / "carrying.exe");
  ASSERT_EQ(tool({"personalise", "--uid", "12", "--game", "7", "--folder", "热血传奇", "--settings",
                  test::arg(settings), test::arg(kit.dir / "template.exe"), carrying})
                .rc,
            0);
  auto release = [&](const std::string& launcher, std::vector<std::string> extra, const fs::path& env = {}) {
    std::vector<std::string> args = {"release",  "--launcher", launcher,    "--out",     kit.out,
                                     "--engine", kit.engine,   "--windows", "--version", "2.0.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return tool(args, env);
  };

  // A launcher that checks signatures would refuse an unsigned or wrongly signed copy.
  const ToolRun unsigned_run = release(carrying, {});
  EXPECT_EQ(unsigned_run.rc, 2);
  EXPECT_NE(unsigned_run.out.find("--sign-key"), std::string::npos) << unsigned_run.out;
  EXPECT_EQ(release(carrying, {"--sign-key", test::arg(kit.dir / "other.txt")}).rc, 2);
  EXPECT_EQ(release(kit.launcher, {}, settings).rc, 2);
  EXPECT_FALSE(fs::exists(kit.dir / "out")) << "nothing is written for a refused release";

  const ToolRun r = release(carrying, {"--sign-key", test::arg(kit.dir / "key.txt")});
  ASSERT_EQ(r.rc, 0) << r.out;
  const auto copy = read_file(kit.dir / "out" / "quorvix.exe");
  const auto sig = read_file(kit.dir / "out" / "quorvix.exe.sig");
  ASSERT_TRUE(copy && sig);
  EXPECT_EQ(copy, read_file(carrying));
  std::string public_key;
  ASSERT_TRUE(from_hex(public_hex, public_key));
  const auto verified = verify_launcher_copy(BytesView(*copy), BytesView(*sig), public_key);
  ASSERT_TRUE(verified.has_value());
  EXPECT_EQ(*verified, "2.0.1");

  // A copy whose carried block is damaged would not start: it is not packaged.
  std::string damaged = *read_file(carrying);
  damaged[damaged.size() - 3] ^= 0x55;
  write_file_atomic(kit.dir / "damaged.exe", damaged);
  const ToolRun refused = release(test::arg(kit.dir / "damaged.exe"), {"--sign-key", test::arg(kit.dir / "key.txt")});
  EXPECT_EQ(refused.rc, 1) << refused.out;
}

TEST(ReleaseTool, RefusesWhatAPlayerCouldNotRun) {
  Kit kit;
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* says;
  };
  const std::string tmpl = test::arg(kit.dir / "template.exe");
  const Case cases[] = {
      {{"--launcher", tmpl}, 1, "carries no configuration (error 001)"},
      {{"--launcher", kit.launcher, "--linux"}, 1, "is not a Linux program"},
      {{"--launcher", kit.launcher, "--windows", "--linux"}, 2, "usage"},
      {{"--launcher", kit.launcher, "--package-name", "My Game"}, 2, "--package-name"},
      {{"--launcher", kit.launcher, "--version", "1.x"}, 2, "--version"},
      {{"--launcher", kit.launcher, "--engine", test::arg(kit.dir / "missing.exe")}, 1, "download engine"},
      {{"--launcher", kit.launcher, "--icon", kit.engine}, 1, "not a PNG"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"release", "--out", kit.out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args.size() < 3 || c.args[2] != "--engine") args.insert(args.end(), {"--engine", kit.engine});
    const ToolRun r = tool(args);
    EXPECT_EQ(r.rc, c.rc) << c.says << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(kit.dir / "out"));
}

}  // namespace
}  // namespace quorvix
