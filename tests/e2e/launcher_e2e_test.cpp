// The real launcher under X: its windows, the message window over the blurred
// overlay, the single running copy and closing. Driven through the automation
// channel, each test on an X server of its own; pixels are read back from
// screenshots.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core.hpp"
#include "launcher_driver.hpp"
#include "screenshot.hpp"
#include "ui/form.hpp"
#include "ui/pictures.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>

#include "x_input.hpp"

namespace quorvix::e2e {
namespace {

using namespace std::chrono_literals;

class LauncherE2E : public ::testing::Test {
 protected:
  // `screen`: the X server's screen; `env`: added to the launcher's environment.
  explicit LauncherE2E(const std::string& screen = "1280x800x24", std::map<std::string, std::string> env = {})
      : x_(screen), env_(std::move(env)) {}

  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "cannot start Xvfb";
    // The operator's web service with the default game: the launcher shows its
    // catalogue page (web mode, no database answers there) and stays quiet.
    testbed::add_builtin_services(bed_);
    const json scenario = {
        {"catalogue", {{"uid", "1001"}, {"games", {{{"id", "1"}, {"gamename", "热血传奇"}, {"m2", "0"}}}}}}};
    ASSERT_EQ(bed_.start(scenario, bed_dir_.path(), bed_dir_.path()), "");
    const int port = bed_.ports()["catalogue"]["http"].get<int>();
    install_ = std::make_unique<LauncherInstall>(
        "QuorvixE2E", json{{"db_host", "127.0.0.1:" + std::to_string(port)}, {"web_prefix", "http://"}});
    ASSERT_TRUE(install_->personalised());
  }

  // An X connection to the test's own server.
  Display* open_display() { return XOpenDisplay(x_.display().c_str()); }

  // Starts launcher n and waits until its start-up worker has finished (it
  // publishes the single-instance block, then focuses the start button).
  std::unique_ptr<Process> start_ready(AutomationClient& client, int n = 0) {
    auto p = install_->start(x_.display(), n, env_);
    EXPECT_TRUE(p->started());
    EXPECT_TRUE(client.connect(install_->socket(n), 30s)) << "no automation socket; log: " << install_->log();
    EXPECT_TRUE(eventually(
        [&] {
          const json m = client.request({{"op", "model"}, {"window", std::string(ui::kMainWindow)}});
          return m.value("shown", false) && m.value("focus", "") == "_开始游戏";
        },
        30s));
    // The catalogue page has been shown: the loading cover is down.
    EXPECT_TRUE(eventually(
        [&] {
          const json m = client.request({{"op", "model"}, {"window", std::string(ui::kMainWindow)}});
          const json* cover = find_control(m, ui::main_controls::kBrowserCover);
          return cover && !(*cover)["visible"].get<bool>();
        },
        30s));
    EXPECT_TRUE(client.request({{"op", "idle"}})["ok"].get<bool>());
    return p;
  }

  std::optional<Rgb> screenshot(AutomationClient& client, const std::string& name,
                                const std::string& window = std::string(ui::kMainWindow)) {
    const fs::path path = install_->file(name);
    const json a = client.request({{"op", "screenshot"}, {"window", window}, {"path", path.string()}});
    if (!a.value("ok", false)) return std::nullopt;
    return read_png(path);
  }

  json model(AutomationClient& client, const std::string& window = std::string(ui::kMainWindow)) {
    return client.request({{"op", "model"}, {"window", window}});
  }

  XServer x_;
  std::map<std::string, std::string> env_;
  test::TempDir bed_dir_;
  testbed::Testbed bed_;
  std::unique_ptr<LauncherInstall> install_;
};

TEST_F(LauncherE2E, MainWindowComesUpWithEveryControlInPlace) {
  AutomationClient client;
  auto launcher = start_ready(client);
  const json m = model(client);
  ASSERT_TRUE(m.value("ok", false)) << m.dump();
  EXPECT_EQ(m["rect"]["w"], 1280);
  EXPECT_EQ(m["rect"]["h"], 728);
  // What is on the screen has that size, where the model says.
  EXPECT_EQ(m["screen_rect"]["w"], 1280);
  EXPECT_EQ(m["screen_rect"]["h"], 728);
  EXPECT_EQ(m["screen_rect"]["x"], m["rect"]["x"]);
  EXPECT_EQ(m["screen_rect"]["y"], m["rect"]["y"]);

  // Every control of the form is there, on screen exactly when it and its
  // containers are visible.
  const ui::FormDef* form = ui::find_form(ui::kMainWindow);
  ASSERT_NE(form, nullptr);
  for (const auto& def : form->controls) {
    const json* c = find_control(m, def.name);
    ASSERT_NE(c, nullptr) << def.name;
    bool visible = (*c)["visible"].get<bool>();
    for (const json* p = c; visible && !(*p)["parent"].get<std::string>().empty();) {
      p = find_control(m, (*p)["parent"].get<std::string>());
      ASSERT_NE(p, nullptr);
      visible = (*p)["visible"].get<bool>();
    }
    EXPECT_EQ((*c)["on_screen"].get<bool>(), visible) << def.name;
  }

  // Pictures and texts are drawn: the logo, the tabs, the account buttons and
  // the game name label are not flat areas.
  auto shot = screenshot(client, "main.png");
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 1280);
  ASSERT_EQ(shot->height, 728);
  for (const char* name : {"图形按钮1", "_游戏收藏", "_注册帐号", "_开始游戏", "_游戏名称", "_分辨率"}) {
    const json* c = find_control(m, name);
    ASSERT_NE(c, nullptr) << name;
    const auto& r = (*c)["rect"];
    EXPECT_GT(shot->detail(r["x"], r["y"], r["w"], r["h"]), 500.0) << name << " looks empty";
  }
}

TEST_F(LauncherE2E, MessageShowsCentredOverBlurredOverlayAndEnterOrEscClosesIt) {
  AutomationClient client;
  auto launcher = start_ready(client);
  const std::string msg(ui::kMessageWindow);
  auto before = screenshot(client, "before.png");
  ASSERT_TRUE(before);

  ASSERT_TRUE(
      client.request({{"op", "show_message"}, {"text", "帐号注册成功！请牢记您的帐号和密码。"}})["ok"].get<bool>());
  ASSERT_TRUE(eventually([&] { return model(client, msg).value("shown", false); }));
  ASSERT_TRUE(client.request({{"op", "idle"}})["ok"].get<bool>());

  const json main = model(client);
  const json box = model(client, msg);
  const int mx = main["rect"]["x"], my = main["rect"]["y"];
  // Centred over the main window, on screen where the model says.
  EXPECT_EQ(box["rect"]["x"], mx + 1280 / 2 - 400 / 2);
  EXPECT_EQ(box["rect"]["y"], my + 728 / 2 - 262 / 2);
  EXPECT_EQ(box["screen_rect"], box["rect"]);
  EXPECT_EQ((*find_control(box, "标签1"))["text"], "帐号注册成功！请牢记您的帐号和密码。");
  const json* overlay = find_control(main, std::string(ui::kMainOverlay));
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE((*overlay)["on_screen"].get<bool>());

  auto covered = screenshot(client, "covered.png");
  ASSERT_TRUE(covered);
  // The message window is on top of the overlay: its own picture shows there.
  auto own = screenshot(client, "message.png", msg);
  ASSERT_TRUE(own);
  const int bx = box["rect"]["x"].get<int>() - mx, by = box["rect"]["y"].get<int>() - my;
  double diff = 0;
  for (int y = 0; y < 262; y += 7)
    for (int x = 0; x < 400; x += 7)
      for (int ch = 0; ch < 3; ++ch) diff += std::abs(covered->at(bx + x, by + y, ch) - own->at(x, y, ch));
  EXPECT_LT(diff / (3.0 * (262 / 7 + 1) * (400 / 7 + 1)), 2.0);

  // Outside the message window: a still of the main window, blurred and darkened
  // by black at 50/255. The top bar keeps its mean brightness times 205/255 and
  // loses most of its detail.
  const double expect = before->mean(0, 0, 1280, 86) * 205.0 / 255.0;
  EXPECT_NEAR(covered->mean(0, 0, 1280, 86), expect, 1.5);
  EXPECT_NEAR(covered->mean(6, 130, 420, 560), before->mean(6, 130, 420, 560) * 205.0 / 255.0, 1.5);
  EXPECT_LT(covered->detail(0, 0, 1280, 86), 0.5 * 205.0 / 255.0 * before->detail(0, 0, 1280, 86));

  // Enter closes the message and takes the overlay away: the player presses
  // it, the message window has the keyboard. Esc does the same.
  auto closed = [&] {
    const json b = model(client, msg);
    const json m = model(client);
    return !b.value("shown", true) && !(*find_control(m, std::string(ui::kMainOverlay)))["on_screen"].get<bool>();
  };
  ASSERT_TRUE(press_keys(x_.display(), {XK_Return}));
  ASSERT_TRUE(eventually(closed));
  ASSERT_TRUE(client.request({{"op", "show_message"}, {"text", "x"}})["ok"].get<bool>());
  ASSERT_TRUE(eventually([&] { return model(client, msg).value("shown", false); }));
  ASSERT_TRUE(client.request({{"op", "idle"}})["ok"].get<bool>());
  ASSERT_TRUE(press_keys(x_.display(), {XK_Escape}));
  ASSERT_TRUE(eventually(closed));
  ASSERT_TRUE(client.request({{"op", "idle"}})["ok"].get<bool>());
  auto after = screenshot(client, "after.png");
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->mean(0, 0, 1280, 86), before->mean(0, 0, 1280, 86), 1.0);
}

// A screen that scales by 2 (GDK_SCALE): the windows scale as a whole. The
// main window covers 2560x1456 of the screen's pixels, every control twice its
// form rectangle, and the pictures and texts are drawn at that size; the
// model keeps the form's layout.
class LauncherHiDpiE2E : public LauncherE2E {
 protected:
  LauncherHiDpiE2E() : LauncherE2E("2600x1600x24", {{"GDK_SCALE", "2"}}) {}
};

TEST_F(LauncherHiDpiE2E, WindowsAndControlsDoubleOnAScreenThatScalesByTwo) {
  AutomationClient client;
  auto launcher = start_ready(client);
  const json m = model(client);
  EXPECT_EQ(m["scale"], 2.0);
  EXPECT_EQ(m["rect"]["w"], 1280);
  EXPECT_EQ(m["screen_rect"]["w"], 2560);
  EXPECT_EQ(m["screen_rect"]["h"], 1456);
  const int sx = m["screen_rect"]["x"], sy = m["screen_rect"]["y"];
  for (const json& c : m["controls"]) {
    if (!c.value("on_screen", false)) continue;
    // The form rectangle within the window (containers add their place).
    int x = c["rect"]["x"], y = c["rect"]["y"];
    for (const json* p = &c; !(*p)["parent"].get<std::string>().empty();) {
      p = find_control(m, (*p)["parent"].get<std::string>());
      ASSERT_NE(p, nullptr);
      x += (*p)["rect"]["x"].get<int>();
      y += (*p)["rect"]["y"].get<int>();
    }
    const json want = {{"x", sx + 2 * x},
                       {"y", sy + 2 * y},
                       {"w", 2 * c["rect"]["w"].get<int>()},
                       {"h", 2 * c["rect"]["h"].get<int>()}};
    EXPECT_EQ(c["screen_rect"], want) << c["name"];
  }
  auto shot = screenshot(client, "main-hidpi.png");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 2560);
  EXPECT_EQ(shot->height, 1456);
  // Drawn at the scaled size: the start button's picture fills its doubled place.
  const json* start = find_control(m, "_开始游戏");
  ASSERT_NE(start, nullptr);
  const auto& r = (*start)["rect"];
  EXPECT_GT(shot->detail(2 * r["x"].get<int>(), 2 * r["y"].get<int>(), 2 * r["w"].get<int>(), 2 * r["h"].get<int>()),
            1000.0);
  // The message window too, over the blurred main window.
  ASSERT_TRUE(client.request({{"op", "show_message"}, {"text", "x"}})["ok"].get<bool>());
  ASSERT_TRUE(eventually([&] { return model(client, std::string(ui::kMessageWindow)).value("shown", false); }));
  const json box = model(client, std::string(ui::kMessageWindow));
  EXPECT_EQ(box["screen_rect"]["w"], 800);
  EXPECT_EQ(box["screen_rect"]["h"], 524);
}

// The stacking order of the screen's top-level windows, bottom first.
std::vector<Window> stacking(Display* d) {
  Window root_ret = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) {
    out.assign(children, children + n);
    XFree(children);
  }
  return out;
}

int stack_position(Display* d, Window w) {
  const auto order = stacking(d);
  auto it = std::find(order.begin(), order.end(), w);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

TEST_F(LauncherE2E, SecondLauncherFromTheSamePathBringsTheFirstForwardAndExits) {
  AutomationClient client;
  auto first = start_ready(client);
  const json m = model(client);
  const Window launcher_window = m["native_id"].get<uint32_t>();
  ASSERT_NE(launcher_window, 0u);

  // Another client's window covers the launcher.
  Display* d = open_display();
  ASSERT_NE(d, nullptr);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  const Window cover = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1280, 800, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &attrs);
  XMapRaised(d, cover);
  XSync(d, False);
  ASSERT_GT(stack_position(d, cover), stack_position(d, launcher_window));

  auto second = install_->start(x_.display(), 1);
  EXPECT_EQ(second->wait_exit(30s), 0);
  EXPECT_TRUE(first->running());
  EXPECT_TRUE(eventually([&] { return stack_position(d, launcher_window) > stack_position(d, cover); }, 5s));
  XDestroyWindow(d, cover);
  XCloseDisplay(d);
}

// Moves the pointer to a screen point and, when asked, presses or releases the
// left button there.
void pointer(Display* d, int x, int y, int button_press = -1) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  if (button_press >= 0) XTestFakeButtonEvent(d, 1, button_press, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(50ms);
}

TEST_F(LauncherE2E, DraggingTheBackgroundMovesTheWindowAndItsModel) {
  AutomationClient client;
  auto launcher = start_ready(client);
  const json before = model(client);
  const int x0 = before["rect"]["x"], y0 = before["rect"]["y"];
  Display* d = open_display();
  ASSERT_NE(d, nullptr);
  // Top bar between the service and repair buttons: background.
  pointer(d, x0 + 810, y0 + 40);
  pointer(d, x0 + 810, y0 + 40, 1);
  pointer(d, x0 + 760, y0 + 30);
  pointer(d, x0 + 710, y0 + 20);
  pointer(d, x0 + 710, y0 + 20, 0);
  XCloseDisplay(d);
  ASSERT_TRUE(eventually([&] { return model(client)["rect"]["x"] == x0 - 100; }, 5s));
  const json after = model(client);
  EXPECT_EQ(after["rect"]["y"], y0 - 20);
  EXPECT_EQ(after["screen_rect"]["x"], x0 - 100);
  EXPECT_EQ(after["screen_rect"]["y"], y0 - 20);
}

TEST_F(LauncherE2E, ClosingByAnyMeansExitsZero) {
  for (const std::string way : {"close button", "mouse on the close button", "window manager close"}) {
    SCOPED_TRACE(way);
    AutomationClient client;
    auto launcher = start_ready(client);
    if (way == "close button") {
      client.request({{"op", "click"}, {"window", std::string(ui::kMainWindow)}, {"control", "_关闭"}}, 5s);
    } else if (way == "mouse on the close button") {
      const json m = model(client);
      const json* close = find_control(m, "_关闭");
      ASSERT_NE(close, nullptr);
      const int x = m["rect"]["x"].get<int>() + (*close)["rect"]["x"].get<int>() + 7;
      const int y = m["rect"]["y"].get<int>() + (*close)["rect"]["y"].get<int>() + 7;
      Display* d = open_display();
      ASSERT_NE(d, nullptr);
      pointer(d, x, y);
      pointer(d, x, y, 1);
      pointer(d, x, y, 0);
      XCloseDisplay(d);
    } else {
      // What a window manager sends when the player closes the window.
      const Window w = model(client)["native_id"].get<uint32_t>();
      Display* d = open_display();
      ASSERT_NE(d, nullptr);
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = w;
      ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
      ev.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, w, False, NoEventMask, &ev);
      XFlush(d);
      XCloseDisplay(d);
    }
    EXPECT_EQ(launcher->wait_exit(20s), 0);
  }
}

// Every picture the windows name, at rest or set later by behaviour, is drawn and
// compiled into the launcher.
TEST(LauncherPictures, EveryNamedPictureExists) {
  const fs::path dir = fs::path(QUORVIX_SOURCE_DIR) / "resources" / "pictures";
  auto exists = [&](const std::string& name) {
    return fs::exists(dir / (name + ".png")) || fs::exists(dir / (name + ".gif"));
  };
  std::set<std::string> names(ui::picture_resources().begin(), ui::picture_resources().end());
  for (const auto& form : ui::all_forms()) {
    if (!form.background.empty()) names.insert(form.background);
    for (const auto& c : form.controls)
      for (const auto* p : {&c.picture, &c.picture_hover, &c.picture_down, &c.picture_disabled})
        if (!p->empty()) names.insert(*p);
  }
  for (const auto& name : names) EXPECT_TRUE(exists(name)) << name;
}

}  // namespace
}  // namespace quorvix::e2e
