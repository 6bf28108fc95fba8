// The testbed's release files reach a client over loopback whole, and what they
// carry is what the launcher's readers expect.
#include <httplib.h>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "core.hpp"
#include "release_service.hpp"
#include "support/test_support.hpp"
#include "update/builtin_patches.hpp"
#include "update/signature.hpp"
#include "update/zip_extract.hpp"

namespace quorvix {
namespace {

TEST(ReleaseFiles, ClientsPatchesAndSignedCopiesAreServed) {
  test::TempDir dir;
  testbed::Testbed tb;
  testbed::add_builtin_services(tb);
  nlohmann::json fields = nlohmann::json::array();
  for (int i = 0; i < 26; ++i) fields.push_back("f" + std::to_string(i));
  const auto scenario = nlohmann::json::parse(R"({"release": {
      "clients": [{"path": "/c/Client.exe", "bind_zip": {"a.txt": "A"}, "data_file": {"name": "m.dat", "text": "D"},
                   "plugins": {"p.dll": "P"}, "trailer": true}],
      "patches": [{"path": "/p/patch.zip", "entries": {"dir/x.txt": "X"}}],
      "launchers": [{"path": "/l/good.exe", "text": "MZ good"}, {"path": "/l/bad.exe", "signature": "wrong"},
                    {"path": "/l/plain.exe", "signature": "none"}]}})");
  nlohmann::json s = scenario;
  s["release"]["clients"][0]["fields"] = fields;
  ASSERT_EQ(tb.start(s, dir.path(), dir.path()), "");
  const nlohmann::json ports = tb.ports()["release"];
  httplib::Client http("127.0.0.1", ports["http"].get<int>());
  auto get = [&](const std::string& path) {
    auto r = http.Get(path);
    return r && r->status == 200 ? std::optional<std::string>(r->body) : std::nullopt;
  };

  const auto client = get("/c/Client.exe");
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->ends_with(kClientTrailer));
  BuiltinPatchState state;
  ASSERT_TRUE(apply_builtin_patches(*client, {dir / "game", {}, {}}, state));
  EXPECT_TRUE(state.fields);
  EXPECT_EQ(read_file(dir / "game" / "a.txt"), "A");
  EXPECT_EQ(read_file(dir / "game" / "data" / "m.dat"), "D");
  EXPECT_EQ(read_file(dir / "game" / "PlugIn" / "p.dll"), "P");

  const auto patch = get("/p/patch.zip");
  ASSERT_TRUE(patch);
  EXPECT_EQ(extract_zip(*patch, dir / "patch").written.size(), 1u);
  EXPECT_EQ(read_file(dir / "patch" / "dir" / "x.txt"), "X");

  Bytes key;
  ASSERT_TRUE(from_hex(ports["public_key_hex"].get<std::string>(), key));
  for (const auto& [name, ok] : {std::pair{"good", true}, {"bad", false}}) {
    const auto copy = get(std::string("/l/") + name + ".exe");
    const auto sig = get(std::string("/l/") + name + ".exe.sig");
    ASSERT_TRUE(copy && sig);
    ASSERT_TRUE(write_file_atomic(dir / "copy.exe", *copy));
    EXPECT_EQ(verify_update_signature(dir / "copy.exe", *sig, key).has_value(), ok) << name;
  }
  EXPECT_FALSE(get("/l/plain.exe.sig"));
}

}  // namespace
}  // namespace quorvix
