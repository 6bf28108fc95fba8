// The built quorvix-tool's client and sign commands, run as an operator would.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "support/run_tool.hpp"
#include "support/test_support.hpp"
#include "zip_fixture.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs quorvix-tool on files of `dir` (no network, no input: it ends on its own).
// `args` are words; a word "@name" stands for the file `name` in `dir`, and
// "NAME=@name" for NAME= followed by that file.
test::ProgramRun run_tool(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const std::string& a : args) {
    // Splits at the first "@": "a.dll=@p.bin" keeps "a.dll=" and gets the full path of p.bin
    // behind it, while a word without "@" passes unchanged. A literal "@" in an argument would
    // thus be taken for a file.
    const size_t at = a.find('@');
    words.push_back(at == std::string::npos ? a : a.substr(0, at) + test::arg(dir / path_from_utf8(a.substr(at + 1))));
  }
  return test::run_tool(words);
}

TEST(ClientTool, BuildInspectAndApplyAgree) {
  test::TempDir dir;
  json fields = json::array();
  for (int i = 0; i < 26; ++i) fields.push_back("f" + std::to_string(i));
  // A field outside ASCII shows that the tool converts from UTF-8 to GBK when building and back
  // again when printing.
  fields[10] = "开始";
  write_file_atomic(dir / "fields.json", fields.dump());
  write_file_atomic(dir / "in.exe", "MZ program");
  // The second entry points one folder above the game folder. It has to be missing later both from
  // the list of written files and from the disk.
  write_file_atomic(dir / "b.zip", test::make_zip({{"patch.txt", "patched"}, {"../evil.txt", "x"}}));
  write_file_atomic(dir / "d.bin", "DATA");
  write_file_atomic(dir / "p.bin", "PLUG");
  write_file_atomic(dir / "p3", "P3");
  // Asserted, since everything below reads out.exe. No --part4 is given, so the fourth part is
  // empty, which shows in the library prefix checked below.
  ASSERT_EQ(run_tool(dir.path(), {"client", "build", "--fields", "@fields.json", "--bind-zip", "@b.zip", "--data-file",
                                  "地图.dat=@d.bin", "--plugin", "a.dll=@p.bin", "--plugin", "b.dll=@p.bin", "--part3",
                                  "@p3", "--key", "200", "@in.exe", "@out.exe"})
                .exit_code,
            0);

  const test::ProgramRun inspect = run_tool(dir.path(), {"client", "inspect", "@out.exe"});
  ASSERT_EQ(inspect.exit_code, 0);
  const json in = json::parse(inspect.out);
  EXPECT_EQ(in["block"], true);
  EXPECT_EQ(in["fields"][10], "开始");
  // The name given with --data-file replaces the "f14" from the JSON file, and the offsets and
  // lengths are filled in by the build in the same way.
  EXPECT_EQ(in["fields"][14], "地图.dat");
  EXPECT_EQ(in["fields"][2], "10");  // the archive follows the 10-byte program
  // "5033" is "P3" in hex. The two separators stand side by side because the fourth part between
  // them is empty.
  EXPECT_EQ(in["lib_prefix_hex"],
            "5033" + in["lib_separator_hex"].get<std::string>() + in["lib_separator_hex"].get<std::string>());
  EXPECT_EQ(in["bind_zip_length"], read_file(dir / "b.zip")->size());
  // The size is that of the unpacked content, 4 for "DATA", not the length of the packed piece.
  EXPECT_EQ(in["data_file"], (json{{"name", "地图.dat"}, {"size", 4}}));
  EXPECT_EQ(in["plugins"], (json::parse(R"([{"name":"a.dll","size":4},{"name":"b.dll","size":4}])")));

  const test::ProgramRun apply = run_tool(dir.path(), {"client", "apply", "@out.exe", "--game-dir", "@game"});
  ASSERT_EQ(apply.exit_code, 0);
  const json ap = json::parse(apply.out);
  EXPECT_EQ(ap["result"], true);
  // inspect and apply must read the same fields from one client, so a change to the block's layout
  // has to reach both commands.
  EXPECT_EQ(ap["fields"], in["fields"]);
  EXPECT_EQ(ap["lib_prefix_hex"], in["lib_prefix_hex"]);
  // The order is part of the check: the archive, its entries, the data file, then the plug-ins as
  // they were given.
  EXPECT_EQ(ap["written"], json::parse(R"(["bind.zip","patch.txt","data/地图.dat","PlugIn/a.dll","PlugIn/b.dll"])"));
  EXPECT_EQ(read_file(dir / "game" / "data" / path_from_utf8("地图.dat")), "DATA");
  // The game folder is dir/game, so "../evil.txt" would have landed exactly here.
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));

  // The plain program carries no block.
  const json plain = json::parse(run_tool(dir.path(), {"client", "inspect", "@in.exe"}).out);
  EXPECT_EQ(plain["block"], false);
  EXPECT_TRUE(plain["fields"].is_null());
  const json short_apply =
      json::parse(run_tool(dir.path(), {"client", "apply", "@in.exe", "--game-dir", "@game2"}).out);
  // A program without a block is not an error for apply: the result is true, the fields are null
  // and nothing is written.
  EXPECT_EQ(short_apply["result"], true);
  EXPECT_TRUE(short_apply["fields"].is_null());
  EXPECT_EQ(short_apply["written"], json::array());

  // Fewer than 26 fields, or a field holding "|", are refused.
  write_file_atomic(dir / "few.json", R"(["a","b"])");
  // Exit code 2 stands for input the tool refuses. A "|" inside a field is refused because that
  // character separates the fields in the block, so "a|b" would be read back as two.
  EXPECT_EQ(run_tool(dir.path(), {"client", "build", "--fields", "@few.json", "@in.exe", "@x.exe"}).exit_code, 2);
  fields[0] = "a|b";
  write_file_atomic(dir / "bar.json", fields.dump());
  EXPECT_EQ(run_tool(dir.path(), {"client", "build", "--fields", "@bar.json", "@in.exe", "@x.exe"}).exit_code, 2);
  // Both refusals must come before the output file is opened.
  EXPECT_FALSE(fs::exists(dir / "x.exe"));
}

TEST(SignTool, KeygenSignVerify) {
  test::TempDir dir;
  write_file_atomic(dir / "copy.exe", "MZ new launcher");
  const test::ProgramRun gen = run_tool(dir.path(), {"sign", "keygen", "@key.txt"});
  ASSERT_EQ(gen.exit_code, 0) << gen.err;
  const std::string pub = gen.out.substr(0, 64);
  EXPECT_EQ(run_tool(dir.path(), {"sign", "keygen", "@key.txt"}).exit_code, 1);  // a key is never overwritten

  // The version is part of what is signed: none, or one that is no version, is refused.
  EXPECT_EQ(run_tool(dir.path(), {"sign", "sign", "--key", "@key.txt", "@copy.exe"}).exit_code, 2);
  EXPECT_EQ(run_tool(dir.path(), {"sign", "sign", "--key", "@key.txt", "--version", "1.x", "@copy.exe"}).exit_code, 2);
  EXPECT_FALSE(fs::exists(dir / "copy.exe.sig"));
  ASSERT_EQ(run_tool(dir.path(), {"sign", "sign", "--key", "@key.txt", "--version", "1.4.2", "@copy.exe"}).exit_code,
            0);
  EXPECT_TRUE(read_file(dir / "copy.exe.sig")->starts_with("quorvix-launcher-v1\nversion 1.4.2\n"));
  const test::ProgramRun good = run_tool(dir.path(), {"sign", "verify", "--public-key", pub, "@copy.exe"});
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.out, "ok 1.4.2\n");

  write_file_atomic(dir / "copy.exe", "MZ new launcher, changed");
  const test::ProgramRun bad = run_tool(dir.path(), {"sign", "verify", "--public-key", pub, "@copy.exe"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.out.find("does not match"), std::string::npos);
  EXPECT_EQ(run_tool(dir.path(), {"sign", "verify", "@copy.exe"}).exit_code, 2);  // no key in the settings
}

TEST(SignTool, KeyFileIsReadableByItsOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files carry no group or other permission bits: a new file's access follows the "
                  "folder's access list, so there is nothing of the tool's own to check";
#else
  test::TempDir dir;
  ASSERT_EQ(run_tool(dir.path(), {"sign", "keygen", "@key.txt"}).exit_code, 0);
  // The mask keeps the group and other bits alone, so one of them being set is enough to fail:
  // mode 0600 gives 0, 0640 gives 0040. The owner's own bits are not judged.
  EXPECT_EQ(fs::status(dir / "key.txt").permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
#endif
}

}  // namespace
}  // namespace quorvix
