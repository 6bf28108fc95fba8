// The testbed's release files reach a client over loopback whole, and what they
// carry is what the launcher's readers expect.
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "net/http.hpp"
#include "support/scenario_testbed.hpp"
#include "support/test_support.hpp"
#include "ui/texts.hpp"
#include "update/builtin_patches.hpp"
#include "update/launcher_signature.hpp"
#include "update/signature.hpp"
#include "update/zip_extract.hpp"

namespace quorvix {
namespace {

// GET of `path` from the release service: the body when it answered 200.
std::optional<std::string> get_from(const nlohmann::json& ports, const std::string& path) {
  // An answer other than 200 becomes nullopt, so a file that is not served can be told from one
  // that is served with an empty body.
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(ports["http"].get<int>()) + path;
  HttpResponse r = HttpClient().object_request(request);
  return r.status == 200 ? std::optional<std::string>(r.body) : std::nullopt;
}

// Downloads what one scenario describes and runs it through the readers: the client through the
// built-in patches, the zip through extraction, the launcher copies through signature
// verification.
TEST(ReleaseFiles, ClientsPatchesAndSignedCopiesAreServed) {
  test::TempDir dir;
  nlohmann::json fields = nlohmann::json::array();
  for (int i = 0; i < 26; ++i) fields.push_back("f" + std::to_string(i));
  const auto scenario = nlohmann::json::parse(R"({"release": {
      "clients": [{"path": "/c/Client.exe", "bind_zip": {"a.txt": "A"}, "data_file": {"name": "m.dat", "text": "D"},
                   "plugins": {"p.dll": "P"}, "trailer": true}],
      "patches": [{"path": "/p/patch.zip", "entries": {"dir/x.txt": "X"}}],
      "launchers": [{"path": "/l/good.exe", "text": "MZ good"}, {"path": "/l/bad.exe", "signature": "wrong"},
                    {"path": "/l/plain.exe", "signature": "none"}]}})");
  nlohmann::json s = scenario;
  // The field names f0 to f25 are added to a copy of the parsed scenario. This has to happen
  // before the testbed is constructed, because the testbed is built from that copy.
  s["release"]["clients"][0]["fields"] = fields;
  test::ScenarioTestbed tb(s);
  ASSERT_EQ(tb.error(), "");
  const nlohmann::json ports = tb.ports()["release"];
  auto get = [&](const std::string& path) { return get_from(ports, path); };

  const auto client = get("/c/Client.exe");
  ASSERT_TRUE(client);
  // The scenario asks for "trailer": true, and the trailer must be the very last bytes of the
  // client.
  EXPECT_TRUE(client->ends_with(kClientTrailer));
  BuiltinPatchState state;
  // The patches are read from the downloaded bytes, not from a file. The checks below show where
  // each part lands under the game folder: bind_zip entries at its root, the data file in data,
  // plugins in PlugIn.
  ASSERT_TRUE(apply_builtin_patches(*client, {dir / "game", {}, {}}, state));
  EXPECT_TRUE(state.fields);
  EXPECT_EQ(read_file(dir / "game" / "a.txt"), "A");
  EXPECT_EQ(read_file(dir / "game" / "data" / "m.dat"), "D");
  EXPECT_EQ(read_file(dir / "game" / "PlugIn" / "p.dll"), "P");

  const auto patch = get("/p/patch.zip");
  ASSERT_TRUE(patch);
  // The archive has one entry, so one written file is expected, and its inner folder dir has to be
  // kept on disk.
  EXPECT_EQ(extract_zip(*patch, dir / "patch").written.size(), 1u);
  EXPECT_EQ(read_file(dir / "patch" / "dir" / "x.txt"), "X");

  Bytes key;
  ASSERT_TRUE(from_hex(ports["public_key_hex"].get<std::string>(), key));
  // The bad copy has a .sig too, so its refusal comes from the verification and not from a failed
  // download.
  for (const auto& [name, ok] : {std::pair{"good", true}, {"bad", false}}) {
    const auto copy = get(std::string("/l/") + name + ".exe");
    const auto sig = get(std::string("/l/") + name + ".exe.sig");
    ASSERT_TRUE(copy && sig);
    // Verification takes a path, so the downloaded bytes go to disk first. Both rounds use the
    // same file name, and the second write replaces the first copy.
    ASSERT_TRUE(write_file_atomic(dir / "copy.exe", *copy));
    EXPECT_EQ(verify_update_signature(dir / "copy.exe", *sig, key).has_value(), ok) << name;
  }
  // A launcher with "signature": "none" is listed without a .sig, so asking for one does not
  // answer 200.
  EXPECT_FALSE(get("/l/plain.exe.sig"));
}

// The worker's launcher check fetches the copy's ".sig" from the same service:
// only the signature made with the configured key over these very bytes and a
// version not older than the running one passes.
TEST(ReleaseFiles, SignedLauncherCheckAcceptsOnlyAValidSignatureOfNoOlderVersion) {
  const auto scenario = nlohmann::json::parse(R"({"web": {}, "release": {"launchers": [
      {"path": "/l/good.exe", "text": "MZ good", "version": "1.4.2"},
      {"path": "/l/newer.exe", "text": "MZ newer", "version": "1.10"},
      {"path": "/l/older.exe", "text": "MZ older", "version": "1.4.1"},
      {"path": "/l/unversioned.exe", "signature": "unversioned"},
      {"path": "/l/bad.exe", "signature": "wrong"}, {"path": "/l/plain.exe", "signature": "none"}]}})");
  test::ScenarioTestbed tb(scenario);
  ASSERT_EQ(tb.error(), "");
  const nlohmann::json ports = tb.ports()["release"];
  const std::string base = "http://127.0.0.1:" + std::to_string(ports["http"].get<int>());
  Bytes key;
  ASSERT_TRUE(from_hex(ports["public_key_hex"].get<std::string>(), key));
  HttpClient http;
  int64_t sig_read = 0;
  http.set_plain_get_observer([&](int64_t, int64_t received) { sig_read = std::max(sig_read, received); });
  const SignatureFetch fetch = signature_fetch_over(http);
  const Bytes good = http.plain_get(base + "/l/good.exe").value_or("");
  ASSERT_EQ(good, "MZ good");

  const std::string signature = ui::text(ui::Text::update_signature_refused);
  const std::string downgrade = ui::text(ui::Text::update_downgrade_refused);
  struct Case {
    const char* what;
    std::string url;
    Bytes copy;  // empty: as served
    bool allow_downgrade;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"valid signature, same version", base + "/l/good.exe", {}, false, ""},
      {"newer version (compared as numbers)", base + "/l/newer.exe", {}, false, ""},
      {"older version", base + "/l/older.exe", {}, false, downgrade},
      {"older version, downgrade allowed", base + "/l/older.exe", {}, true, ""},
      {"older form without a version", base + "/l/unversioned.exe", {}, true, signature},
      {"copy changed after signing", base + "/l/good.exe", good + "!", false, signature},
      {"wrong signature", base + "/l/bad.exe", {}, false, signature},
      {"missing .sig", base + "/l/plain.exe", {}, false, signature},
      // 32 MiB that never were a signature: refused without reading past the .sig cap.
      {".sig far too large",
       "http://127.0.0.1:" + std::to_string(tb.ports()["web"]["http"].get<int>()) +
           "/_t/nolength?mode=chunked&size=33554432&then=",
       good, false, signature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateTask task;
    task.url = c.url;
    const Bytes copy = c.copy.empty() ? http.plain_get(task.url).value_or("") : c.copy;
    sig_read = 0;
    const LauncherCheck r = signed_launcher_check(key, fetch, VersionRule{"1.4.2", c.allow_downgrade})(copy, task);
    EXPECT_LE(sig_read, kSignatureFileMaxBytes);
    EXPECT_EQ(r.ok, c.refusal.empty());
    EXPECT_EQ(r.reason, c.refusal);
  }
  // A different key refuses even the valid signature.
  Bytes other = key;
  other[0] = static_cast<char>(other[0] ^ 1);
  UpdateTask task;
  task.url = base + "/l/good.exe";
  EXPECT_FALSE(signed_launcher_check(other, fetch, VersionRule{"1.4.2", false})(good, task).ok);
}

}  // namespace
}  // namespace quorvix
