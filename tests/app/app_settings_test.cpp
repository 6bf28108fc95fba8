#include "app/app_settings.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <cstdlib>
#else
#include <sys/wait.h>
#endif

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "base/gbk.hpp"
#include "support/run_program.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

using test::TempDir;

tl::expected<AppSettings, std::string> read(const std::string& json) {
  auto doc = SettingsDocument::parse(json);
  if (!doc) return tl::unexpected(doc.error());
  return read_app_settings(*doc);
}

// The keys of the README's "Settings file" table: the backticked names in the
// first column of each row.
std::set<std::string> readme_keys() {
  std::ifstream in(std::string(QUORVIX_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const size_t start = readme.find("\n## Settings file");
  // Searching from start + 1 keeps the section's own heading from matching as its end. If this is
  // the last section, end is npos and substr runs to the end of the text. If the heading is
  // missing, substr throws std::out_of_range and the test fails.
  const size_t end = readme.find("\n## ", start + 1);
  std::set<std::string> keys;
  std::istringstream section(readme.substr(start, end - start));
  const std::regex name("`([a-z0-9_]+)`");
  for (std::string line; std::getline(section, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    // Cuts out the text between the first two bars. A row "| `a`, `b` | see `c` |" gives " `a`,
    // `b` ", so a and b are collected and c is not.
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    for (std::sregex_iterator it(first.begin(), first.end(), name), stop; it != stop; ++it) keys.insert((*it)[1]);
  }
  return keys;
}

TEST(AppSettings, TheReadmeTableListsExactlyTheKeysTheLoaderAccepts) {
  SettingsDocument doc;
  // An empty document must load, so no key is required.
  ASSERT_TRUE(read_app_settings(doc));
  const std::set<std::string>& accepted = doc.known_keys();
  const std::set<std::string> documented = readme_keys();
  // With an empty set the first loop below would pass without checking anything.
  ASSERT_FALSE(documented.empty());
  for (const auto& key : documented) EXPECT_TRUE(accepted.count(key)) << key << " is documented but refused";
  for (const auto& key : accepted) EXPECT_TRUE(documented.count(key)) << key << " is accepted but undocumented";
}

TEST(AppSettings, MistakesAreErrorsNamingTheKey) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"db_prot": 3306})", "db_prot"},
      {R"({"marker_hex": "00"})", "marker_hex"},
      {R"({"db_port": 0})", "db_port"},
      {R"({"db_port": 65536})", "db_port"},
      {R"({"db_port": 1e300})", "db_port"},
      {R"({"db_port": 3306.5})", "db_port"},
      {R"({"list_scramble": 256})", "list_scramble"},
      {R"({"list_scramble": -1})", "list_scramble"},
      {R"({"http_max_body": 1023})", "http_max_body"},
      {R"({"free_space_override": {"/r": -1}})", "free_space_override"},
      {R"({"install_roots": "/r"})", "install_roots"},
      {R"({"marker_enc_hex": "xyz"})", "marker_enc_hex"},
      {R"({"website_url": 5})", "website_url"},
  };
  for (auto [json, key] : cases) {
    SCOPED_TRACE(json);
    auto s = read(json);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find(key), std::string::npos) << s.error();
  }
}

TEST(AppSettings, EachSectionGetsItsValues) {
  auto s = read(R"({"website_url": "https://站点.test", "marker": "MARK", "marker_key": "K",
                    "conn_key": "abc", "db_host": "10.0.0.9", "db_port": 65535,
                    "list_marker_key_hex": "4d", "list_wrap_start": "<<W", "list_rc4_key_hex": "3132333435363738",
                    "list_scramble": 255, "update_host": "u.test", "hook_email_filler": "h", "ca_file": "/ca.pem", "http_max_body": 2048,
                    "install_roots": ["/r1", "/r2"], "free_space_override": {"/r1": 0}, "temp_dir": "/t"})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->startup.website_url, utf8_to_gbk("https://站点.test"));
  // Plain values are enciphered under the key given in the same file.
  EXPECT_EQ(s->startup.marker_key, "K");
  EXPECT_EQ(s->startup.marker(), "MARK");
  EXPECT_EQ(s->catalogue.conn_key, "abc");
  EXPECT_EQ(s->catalogue.db_host(), "10.0.0.9");
  EXPECT_EQ(s->catalogue.db_user(), "");  // the default ciphertext does not decipher under the new key
  EXPECT_EQ(s->catalogue.db_port, 65535);
  EXPECT_EQ(s->lists.list_marker_key, "M");
  EXPECT_EQ(s->lists.markers().wrap_start, "<<W");
  EXPECT_EQ(s->lists.rc4_key, "12345678");
  EXPECT_EQ(s->lists.scramble, 255);
  EXPECT_EQ(s->updates.update_host, "u.test");
  EXPECT_EQ(s->accounts.hook_email_filler, "h");
  EXPECT_EQ(s->accounts.email_filler, default_account_settings().email_filler);
  EXPECT_EQ(s->net.ca_file, "/ca.pem");
  EXPECT_EQ(http_config(s->net).max_body_bytes, 2048);
  EXPECT_EQ(s->platform.install_roots, (std::vector<std::string>{"/r1", "/r2"}));
  EXPECT_EQ(s->platform.free_space_override.at("/r1"), 0);
  EXPECT_EQ(s->platform.temp_dir, "/t");
  EXPECT_EQ(s->platform.windows_runner, "wine");
}

TEST(AppSettings, TheDefaultsDecipher) {
  // No file is read here: the built-in ciphertexts must match the built-in keys.
  const AppSettings s;
  EXPECT_FALSE(s.startup.marker().empty());
  EXPECT_EQ(s.catalogue.db_host(), "127.0.0.1");
  EXPECT_EQ(s.catalogue.web_prefix(), "http://");
  EXPECT_EQ(s.lists.markers().wrap_start.size(), 7u);
}

struct ProgramRun {
  int exit_code = -1;
  std::string output;
};

ProgramRun run_with_settings(const std::string& program, const std::string& args,
                             const std::filesystem::path& settings) {
#ifdef _WIN32
  // The programs inherit the test's environment; no shell to set it for one command.
  _putenv_s("QUORVIX_SETTINGS", settings.string().c_str());
  std::vector<std::string> argv;
  // Arguments are split at white space, so one that contains a space cannot be passed.
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  test::ProgramRun run = test::run_program(test::built_program(program), argv);
  // On Windows an empty value removes the variable, so later tests do not inherit it.
  _putenv_s("QUORVIX_SETTINGS", "");
  return ProgramRun{run.exit_code, run.out + run.err};
#else
  // The single quotes keep spaces and $ in the paths literal. Standard error joins the captured
  // output, and input from /dev/null keeps a program from waiting for typing.
  const std::string cmd = "QUORVIX_SETTINGS='" + settings.string() + "' DISPLAY= '" +
                          test::built_program(program).string() + "' " + args + " 2>&1 </dev/null";
  ProgramRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  // The output has been read to its end before this wait. WEXITSTATUS is only meaningful after a
  // normal exit; other endings are reported as -1.
  const int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
#endif
}

TEST(AppSettings, ProgramsEndWithAMessageOnABadSettingsFile) {
  TempDir tmp;
  std::filesystem::create_directory(tmp / "folder");
  std::ofstream(tmp / "misspelt.json") << R"({"install_root": ["/r"]})";
  std::ofstream(tmp / "huge.json") << R"({"db_port": 1e300})";
  for (const char* program : {"quorvix", "quorvix-tool"}) {
    for (const auto& [file, why] :
         {std::pair{"folder", "not a regular file"}, {"misspelt.json", "install_root"}, {"huge.json", "db_port"}}) {
      SCOPED_TRACE(std::string(program) + " " + file);
      const ProgramRun r =
          run_with_settings(program, std::string(program) == "quorvix" ? "" : "read-config /x", tmp / file);
      EXPECT_EQ(r.exit_code, 1) << r.output;
      // Exit code 1 alone could have another cause, so the output must also name the reason.
      EXPECT_NE(r.output.find(why), std::string::npos) << r.output;
    }
  }
}

}  // namespace
}  // namespace quorvix
