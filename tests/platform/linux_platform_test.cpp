#include "platform/linux/linux_platform.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "support/eventually.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

using test::TempDir;

TEST(LinuxPlatform, FilesAndFolders) {
  TempDir tmp;
  LinuxPlatform p;
  EXPECT_TRUE(p.create_directory(tmp / "a"));
  EXPECT_TRUE(p.create_directory(tmp / "a"));         // existing is fine
  EXPECT_FALSE(p.create_directory(tmp / "x" / "y"));  // one level only
  ASSERT_TRUE(p.write_file(tmp / "a" / "f", "bytes"));
  ::chmod((tmp / "a" / "f").c_str(), 0755);
  EXPECT_TRUE(p.copy_file(tmp / "a" / "f", tmp / "g"));
  EXPECT_EQ(p.read_file(tmp / "g").value_or(""), "bytes");
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "g").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // programs stay executable
  EXPECT_TRUE(p.move_file(tmp / "g", tmp / "a" / "h"));
  EXPECT_FALSE(p.exists(tmp / "g"));
  EXPECT_TRUE(p.delete_file(tmp / "a" / "h"));
  EXPECT_FALSE(p.delete_file(tmp / "a" / "h"));
  EXPECT_FALSE(p.copy_file(tmp / "missing", tmp / "z"));
  EXPECT_FALSE(p.exists(tmp / "z"));
  EXPECT_FALSE(p.read_file(tmp / "missing").has_value());
}

TEST(LinuxPlatform, RootsTempAndFreeSpace) {
  TempDir tmp;
  LinuxPlatformOptions o;
  o.install_roots = {tmp / "c", tmp / "d"};
  o.free_space_override[(tmp / "d").string()] = 77;
  o.temp_dir = tmp / "private";
  LinuxPlatform p(o);
  auto roots = p.install_roots();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].name, "C:");
  EXPECT_EQ(roots[1].name, "D:");
  EXPECT_EQ(p.free_space_kib(tmp / "d"), 77);
  EXPECT_GT(p.free_space_kib(tmp.path()), 0);
  EXPECT_EQ(p.free_space_kib(tmp / "no" / "such"), -1);
  EXPECT_EQ(p.temp_dir(), tmp / "private");
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // nobody else may plant del.dat there

  LinuxPlatform defaults;
  EXPECT_EQ(defaults.install_roots().size(), 1u);
  EXPECT_NE(defaults.temp_dir(), std::filesystem::path("/tmp"));
}

TEST(LinuxPlatform, StartsProcessesAndListsThemWithParents) {
  TempDir tmp;
  LinuxPlatform p;
  const auto script = tmp / "child.sh";
  { std::ofstream(script) << "#!/bin/sh\npwd > \"$1\"\nexec sleep 30\n"; }
  ::chmod(script.c_str(), 0755);
  const int pid = p.start_process(script, {(tmp / "where").string()}, tmp.path());
  ASSERT_GT(pid, 0);
  auto listed = [&](const char* exe_name) {
    for (auto& proc : p.list_processes())
      if (proc.pid == pid && (exe_name == nullptr || proc.exe_name == exe_name)) return true;
    return false;
  };
  EXPECT_TRUE(test::eventually([&] { return listed("sleep"); }));
  EXPECT_EQ(read_file(tmp / "where").value_or(""), tmp.path().string() + "\n");
  bool self_listed = false;
  for (auto& proc : p.list_processes())
    if (proc.pid == getpid()) self_listed = proc.parent_pid == getppid();
  EXPECT_TRUE(self_listed);
  EXPECT_TRUE(p.terminate_process(pid));
  // An ended child is reaped and no longer listed.
  EXPECT_TRUE(test::eventually([&] { return !listed(nullptr); }));
  EXPECT_EQ(p.start_process(tmp / "missing-program", {}, tmp.path()), 0);
}

}  // namespace
}  // namespace quorvix
