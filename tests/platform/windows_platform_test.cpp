/*
 * Exercises WindowsPlatform against the running system: real processes, shortcut files, the
 * registry, drives and the file system. The process test starts this same executable again with a
 * filter that selects RecordsArgumentsAndWaits; an environment variable tells that child where to
 * write, and the parent polls the file for the result. Instance keys and the registry key carry
 * the process id, so that they differ between test processes. Tests that depend on a child's role
 * or on administrator rights skip themselves when that condition is not met.
 */
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "base/files.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "platform/windows/windows_platform.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

// The process test sets this variable through a wide literal of its own, so the two spellings must
// stay equal. If they differ, the child skips, writes nothing, and the parent gives up after its
// wait.
constexpr const char* kChildOut = "QUORVIX_TEST_CHILD_OUT";

// Wine's ntdll exports wine_get_version and Windows' own does not, so the lookup tells them apart.
// The registry test needs this for its expected size.
bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Splits with Windows' own parser, so the quoting is judged by an independent reader and not by a
// matching routine of the platform code.
std::vector<std::string> split_command_line(const std::wstring& line) {
  int n = 0;
  LPWSTR* parts = ::CommandLineToArgvW(line.c_str(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(path_to_utf8(fs::path(parts[i])));
  ::LocalFree(parts);
  return out;
}

TEST(WindowsPlatform, CommandLineGivesEveryArgumentBackUnchanged) {
  // Each entry strains one quoting rule. An empty argument vanishes unless quoted, and a final
  // backslash inside quotes must be doubled or it escapes the closing quote. Before a literal
  // quote the parser turns 2n+1 backslashes into n, so the two in the seventh entry have to be
  // sent as five.
  const std::vector<std::string> args = {
      "plain",    "",          "two words", "say \"hi\"",        "trail\\", "dir with space\\",
      "a\\\\\"b", "tab\there", "中文 参数", "\\\\server\\share", "%PATH%"};
  const fs::path program = path_from_utf8("C:/Program Files/游戏/Client.exe");
  const std::wstring line = windows_command_line(program, args);
  std::vector<std::string> want = {"C:\\Program Files\\游戏\\Client.exe"};
  want.insert(want.end(), args.begin(), args.end());
  EXPECT_EQ(split_command_line(line), want);
  // Arguments that need no quotes are left as they are.
  EXPECT_EQ(windows_command_line("C:/a.exe", {"x", "y"}), L"\"C:\\a.exe\" x y");
}

// Runs only as the child the process test starts: records its arguments as it
// received them, then waits to be ended.
TEST(WindowsPlatformChild, RecordsArgumentsAndWaits) {
  const char* out = std::getenv(kChildOut);
  if (!out) GTEST_SKIP() << "runs only as the child of WindowsPlatform.StartsListsAndEndsAProcess";
  // No argument count or array is handed over, so the arguments have to come from the process
  // itself.
  const std::vector<std::string> args = utf8_arguments(0, nullptr);
  std::string text;
  for (const auto& a : args) text += a + "\n";
  char cwd[MAX_PATH] = {};
  ::GetCurrentDirectoryA(MAX_PATH, cwd);
  text += std::string("cwd=") + cwd + "\n";
  // The parent stops polling at its first successful read, so the file must appear with its whole
  // text at once.
  ASSERT_TRUE(write_file_atomic(path_from_utf8(out), text));
  // Stays alive for at most 60 seconds (600 times 100 ms). That outlasts the parent's 30 second
  // wait for the file, and still lets the child end by itself if the parent fails before
  // terminating it.
  for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(WindowsPlatform, StartsListsAndEndsAProcess) {
  test::TempDir dir;
  WindowsPlatform platform;
  // Set before the start because a child receives its environment when it is created, and removed
  // straight afterwards so that processes started later do not inherit it.
  const fs::path out = dir / "child.txt";
  ::SetEnvironmentVariableW(L"QUORVIX_TEST_CHILD_OUT", out.c_str());
  const fs::path self = platform.executable_path();
  ASSERT_TRUE(fs::exists(self));
  const int pid = platform.start_process(
      self, {"--gtest_filter=WindowsPlatformChild.RecordsArgumentsAndWaits", "two words", "q\"uote\\"}, dir.path());
  ::SetEnvironmentVariableW(L"QUORVIX_TEST_CHILD_OUT", nullptr);
  ASSERT_GT(pid, 0);

  std::optional<std::string> got;
  // Waits up to 30 seconds (300 times 100 ms), sleeping only while there is nothing to read.
  for (int i = 0; i < 300 && !got; ++i) {
    got = read_file(out);
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(got) << "the child never wrote its arguments";
  // The newlines around the text prove that each argument arrived whole: a split at the space in
  // "two words" or a lost final backslash would break the match.
  EXPECT_NE(got->find("\ntwo words\nq\"uote\\\n"), std::string::npos) << *got;
  EXPECT_NE(got->find("cwd="), std::string::npos);

  // Takes a new process list on every call, so the same lambda serves before and after the child
  // is ended.
  auto find_child = [&] {
    for (const ProcessInfo& p : platform.list_processes())
      if (p.pid == pid) return std::optional<ProcessInfo>(p);
    return std::optional<ProcessInfo>();
  };
  auto child = find_child();
  ASSERT_TRUE(child);
  EXPECT_EQ(child->parent_pid, static_cast<int>(::GetCurrentProcessId()));
  EXPECT_EQ(ascii_lower(child->exe_name), ascii_lower(path_to_utf8(self.filename())));

  EXPECT_TRUE(platform.terminate_process(pid));
  // Checked without polling: once terminate_process has returned true, the child must already be
  // missing from the list. Ending the same id again must then fail.
  EXPECT_FALSE(find_child());
  EXPECT_FALSE(platform.terminate_process(pid));
  EXPECT_EQ(platform.start_process(dir / "missing.exe", {}, dir.path()), 0);
}

TEST(WindowsPlatform, OneInstancePerKeyWhileItsOwnerLives) {
  // The key looks like a program path on purpose. Windows reserves the backslash in kernel object
  // names for the namespace prefix, and the Chinese characters lie outside ASCII, yet such a key
  // has to work.
  const std::string key = "quorvix-test-" + std::to_string(::GetCurrentProcessId()) + "-C:\\Games\\游戏.exe";
  WindowsPlatform checker;
  EXPECT_EQ(checker.find_instance(key), std::nullopt);
  {
    // Owner and checker live in the same process, so it is the destructor at the end of this
    // scope, not the end of a process, that has to release the key.
    WindowsPlatform owner;
    // The value has its top bit set, so it must come back unchanged although it does not fit a
    // signed 32-bit integer.
    ASSERT_TRUE(owner.publish_instance(key, 0xA1B2C3D4u));
    EXPECT_FALSE(owner.publish_instance(key, 1));  // once per process
    EXPECT_EQ(checker.find_instance(key), 0xA1B2C3D4u);
    WindowsPlatform second;
    EXPECT_FALSE(second.publish_instance(key, 7));
    EXPECT_EQ(checker.find_instance(key + "x"), std::nullopt);
  }
  // The block went with its owner.
  EXPECT_EQ(checker.find_instance(key), std::nullopt);
  WindowsPlatform next;
  EXPECT_TRUE(next.publish_instance(key, 9));
  EXPECT_EQ(checker.find_instance(key), 9u);
}

TEST(WindowsPlatform, ShortcutsStoreTheTargetExactly) {
  test::TempDir dir;
  WindowsPlatformOptions options;
  options.desktop_dir = dir.path();
  WindowsPlatform platform(options);
  const fs::path shortcut = platform.desktop_shortcut_path("我的 launcher");
  EXPECT_EQ(shortcut, dir.path() / path_from_utf8("我的 launcher.lnk"));
  EXPECT_EQ(platform.read_shortcut_target(shortcut), std::nullopt);

  // A program that exists and ones on a drive or in a folder that do not; the
  // names are outside any one code page.
  const fs::path existing = dir.path() / path_from_utf8("游戏.exe");
  ASSERT_TRUE(write_file_atomic(existing, "x"));
  // The percent sign, #, & and ; would be at risk if a target were handled as a URL or expanded as
  // an environment string.
  const std::string targets[] = {"C:/Games/Client.exe", "D:/游戏 100%/a#b&c;d.exe", path_to_utf8(existing)};
  for (const std::string& target : targets) {
    // Each round writes to the same shortcut path, so the second and third targets also test
    // replacing an existing link.
    ASSERT_TRUE(platform.write_shortcut(shortcut, path_from_utf8(target), "name"));
    EXPECT_EQ(platform.read_shortcut_target(shortcut), path_from_utf8(target).make_preferred()) << target;
  }
  // Replacing leaves no part file behind; a file that is no shell link has no target.
  EXPECT_FALSE(fs::exists(fs::path(shortcut) += L".part"));
  // The file keeps its .lnk name and even mentions a program, but its content is Internet shortcut
  // text, so the reader has to judge by content.
  ASSERT_TRUE(write_file_atomic(shortcut, "[InternetShortcut]\r\nURL=file:///C:/Games/Client.exe\r\n"));
  EXPECT_EQ(platform.read_shortcut_target(shortcut), std::nullopt);
}

TEST(WindowsPlatform, CompatibilityValueIsWrittenWithoutTerminator) {
  WindowsPlatformOptions options;
  // A key of the test's own keeps the system's real compatibility settings untouched.
  options.compatibility_key = L"SOFTWARE\\QuorvixTest\\Layers" + std::to_wstring(::GetCurrentProcessId());
  WindowsPlatform platform(options);
  const fs::path exe = path_from_utf8("C:/Games/游戏/launcher.exe");
  if (!platform.set_compatibility_flag(exe, "DisableNXShowUI"))
    GTEST_SKIP() << "no write access to HKEY_LOCAL_MACHINE (not an administrator)";
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, options.compatibility_key.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  // Zero-filled because the value may be stored without a terminator; the zeros after the 15
  // characters end the string for the final comparison.
  wchar_t data[64] = {};
  // RegQueryValueExW counts in bytes: size goes in as the buffer's capacity and comes back as the
  // length of the stored data.
  DWORD size = sizeof data, type = 0;
  EXPECT_EQ(::RegQueryValueExW(key, L"C:\\Games\\\u6E38\u620F\\launcher.exe", nullptr, &type,
                               reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QuorvixTest");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  if (running_under_wine()) {
    // wine's registry stores a terminator with REG_SZ data whether or not it
    // was handed one; Windows stores exactly the bytes written.
    EXPECT_EQ(size, 16 * sizeof(wchar_t));
  } else {
    // DisableNXShowUI has 15 characters of two bytes each, so 30 bytes are expected here, against
    // 32 under wine.
    EXPECT_EQ(size, 15 * sizeof(wchar_t));
  }
  EXPECT_EQ(std::wstring(data), L"DisableNXShowUI");
}

TEST(WindowsPlatform, FixedDrivesAreTheInstallRoots) {
  WindowsPlatform platform;
  const auto roots = platform.install_roots();
  ASSERT_FALSE(roots.empty());
  bool have_c = false;
  for (const InstallRoot& r : roots) {
    ASSERT_EQ(r.name.size(), 2u);
    EXPECT_EQ(r.name[1], ':');
    EXPECT_EQ(path_to_utf8(r.path), r.name + "/");
    if (r.name == "C:") {
      have_c = true;
      EXPECT_GT(platform.free_space_kib(r.path), 0);
    }
  }
  EXPECT_TRUE(have_c);

  WindowsPlatformOptions options;
  options.install_roots = {"C:/", "E:/"};
  options.free_space_override = {{"E:/", 1234}};
  WindowsPlatform configured(options);
  ASSERT_EQ(configured.install_roots().size(), 2u);
  // Configured roots are named by position, starting at C:, and not by their own drive letter: E:/
  // is second in the list and is therefore called D:.
  EXPECT_EQ(configured.install_roots()[1].name, "D:");
  EXPECT_EQ(configured.free_space_kib("E:/"), 1234);
  EXPECT_EQ(configured.free_space_kib("Q:/no/such/drive"), -1);
}

// Files are told apart by their file index, not by how the path is spelt.
TEST(WindowsPlatform, FileFactsAndIdentity) {
  test::TempDir dir;
  WindowsPlatform platform;
  ASSERT_TRUE(platform.write_file(dir / "f", "bytes"));
  std::error_code ec;
  // A hard link gives one file two names, so both must report the same identity further down.
  fs::create_hard_link(dir / "f", dir / "hard", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(platform.file_facts(dir / "f").kind, FileKind::regular);
  EXPECT_EQ(platform.file_facts(dir.path()).kind, FileKind::folder);
  EXPECT_EQ(platform.file_facts(dir / "missing").kind, FileKind::missing);
  EXPECT_EQ(platform.file_facts(dir / "hard").identity, platform.file_facts(dir / "f").identity);
  EXPECT_NE(platform.file_facts(dir.path()).identity, platform.file_facts(dir / "f").identity);
  EXPECT_EQ(platform.executable_identity(),
            std::optional<FileIdentity>(platform.file_facts(platform.executable_path()).identity));
  // The limit is inclusive: the five bytes of the file pass with 5, while 4 gives no value instead
  // of a shortened text.
  EXPECT_EQ(platform.read_own_file(dir / "f", 5), std::optional<std::string>("bytes"));
  EXPECT_FALSE(platform.read_own_file(dir / "f", 4));
}

TEST(WindowsPlatform, FilesFoldersAndTemporaryFolder) {
  test::TempDir dir;
  WindowsPlatform platform;
  // A failure becomes an empty path, which is no directory, so the next check reports it.
  const fs::path temp = platform.temp_dir().value_or(fs::path());
  EXPECT_TRUE(fs::is_directory(temp));
  const fs::path sub = dir.path() / path_from_utf8("数据");
  EXPECT_TRUE(platform.create_directory(sub));
  // Creating a folder that already exists counts as success.
  EXPECT_TRUE(platform.create_directory(sub));
  EXPECT_TRUE(platform.write_file(sub / "a.txt", "1\n2\n"));
  EXPECT_TRUE(platform.write_file(sub / "a.txt", "3\n"));
  EXPECT_TRUE(platform.copy_file(sub / "a.txt", sub / "b.txt"));
  EXPECT_TRUE(platform.move_file(sub / "b.txt", sub / "a.txt"));  // replaces
  EXPECT_EQ(platform.read_file(sub / "a.txt"), "3\n");
  EXPECT_FALSE(platform.exists(sub / "b.txt"));
  EXPECT_TRUE(platform.delete_file(sub / "a.txt"));
  EXPECT_FALSE(platform.delete_file(sub / "a.txt"));
  EXPECT_FALSE(platform.move_file(sub / "a.txt", sub / "c.txt"));
}

TEST(WindowsPlatform, NeverOpensFilesScriptsLocalPathsOrSchemesWithoutAHandler) {
  WindowsPlatform platform;
  // The scheme in the fourth address is made up, so no program is expected to be registered for
  // it; the others are a file, a local path, a script and an empty string.
  for (const char* address : {"file:///C:/windows/system32/cmd.exe", "C:\\windows\\system32\\cmd.exe",
                              "javascript:alert(1)", "quorvix-no-such-scheme:x", ""})
    EXPECT_FALSE(platform.open_address(address)) << address;
}

}  // namespace
}  // namespace quorvix
