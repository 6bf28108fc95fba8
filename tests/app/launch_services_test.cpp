#include "app/launch_services.hpp"

#include <gtest/gtest.h>

#include "app/launcher.hpp"
#include "base/gbk.hpp"
#include "support/system_platform.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

// The page's game selection and the start button reach the launch subsystem
// once it is bound, and a folder from a page that leaves the launcher's folder
// changes nothing.
TEST(LaunchServices, PageSelectionAndStartButtonAreBound) {
  test::TempDir dir;
  SystemPlatformOptions options;
  options.desktop_dir = dir / "Desktop";
  SystemPlatform platform(options);
  ManualDispatcher dispatcher;
  FakeClock clock;
  StartupFacts facts;
  facts.launcher_dir = dir.path().string() + "/";
  Launcher launcher(AppSettings{}, facts, platform, dispatcher, clock);
  launcher.launch().bind();
  const auto current = [&] { return launcher.catalogue().catalogue().selection()->current; };

  launcher.events().webcmd({"../outside", "5", "", "", "4", ""});
  EXPECT_EQ(current().id, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "outside"));

  launcher.events().webcmd({"mir", "5", "", "http://127.0.0.1:1/c", "4", ""});
  EXPECT_EQ(current().id, "5");
  EXPECT_EQ(current().folder, "mir");
  EXPECT_EQ(current().m2, 4);

  launcher.events().emit(ui::Event{ui::EventKind::click, std::string(ui::kMainWindow), "_开始游戏"});
  EXPECT_EQ(launcher.launch().pipeline().launch_attempts(), 1);  // mode 4 does nothing more
  EXPECT_TRUE(std::filesystem::is_directory(dir / "mir" / "Data"));
}

}  // namespace
}  // namespace quorvix
