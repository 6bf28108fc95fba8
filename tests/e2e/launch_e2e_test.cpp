// Starting the game from the real launcher: a game chosen as the page's WebCmd
// chooses it, a server whose login server answers, the start button. The
// stand-in client records what it was started with and the test checks it
// against what the launch mode hands over. One launcher, testbed and X server
// serve every test of the file run in one process; each test also stands alone
// (CTest runs them one per process).
//
// There is no window manager on the test's X server, so the test plays that part
// for minimising: a window that asks to be iconified is unmapped, as a manager
// would; the launcher restores it by mapping it again.
#include <httplib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "base/digest.hpp"
#include "base/gbk.hpp"
#include "core.hpp"
#include "launch/start_records.hpp"
#include "launcher_driver.hpp"
#include "ui/form.hpp"
#include "update/builtin_patches.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvix::e2e {
namespace {

using namespace std::chrono_literals;

const fs::path kBin = QUORVIX_BIN_DIR;
const std::string kMain(ui::kMainWindow);
const std::string kStart = ui::main_controls::kStartButton;

void spit(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string hex_of(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Processes whose parent is `parent`, with their "comm" names.
std::vector<std::pair<pid_t, std::string>> children_of(pid_t parent) {
  std::vector<std::pair<pid_t, std::string>> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = slurp(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent || state == 'Z') continue;
    std::string comm = slurp(e.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    out.emplace_back(std::stoi(name), comm);
  }
  return out;
}

int count_children(pid_t parent, const std::string& comm) {
  int n = 0;
  for (const auto& [pid, c] : children_of(parent)) n += c == comm;
  return n;
}

// The window manager's part in minimising: a client's request to iconify
// (WM_CHANGE_STATE, IconicState, sent to the root window) unmaps the window.
class IconifyManager {
 public:
  explicit IconifyManager(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) return;
    change_state_ = XInternAtom(d_, "WM_CHANGE_STATE", False);
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
  }
  ~IconifyManager() {
    if (d_) XCloseDisplay(d_);
  }
  IconifyManager(const IconifyManager&) = delete;
  IconifyManager& operator=(const IconifyManager&) = delete;

  bool open() const { return d_ != nullptr; }
  // Handles what arrived; call it while waiting.
  void pump() {
    while (XPending(d_) > 0) {
      XEvent ev;
      XNextEvent(d_, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == change_state_ && ev.xclient.data.l[0] == IconicState) {
        ++iconify_requests_;
        XUnmapWindow(d_, ev.xclient.window);
        XFlush(d_);
      }
    }
  }
  int iconify_requests() {
    pump();
    return iconify_requests_;
  }
  bool viewable(uint32_t window) {
    pump();
    XWindowAttributes a{};
    return XGetWindowAttributes(d_, window, &a) && a.map_state == IsViewable;
  }
  // The top-level windows titled `title` (UTF-8).
  std::vector<Window> titled(const std::string& title) {
    std::vector<Window> out;
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &kids, &n)) return out;
    const Atom net_name = XInternAtom(d_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
    for (unsigned i = 0; i < n; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d_, kids[i], net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
              Success &&
          data) {
        if (std::string(reinterpret_cast<char*>(data), count) == title) out.push_back(kids[i]);
        XFree(data);
      }
    }
    if (kids) XFree(kids);
    return out;
  }
  // What a window manager sends when the user closes a window.
  void close(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &ev);
    XFlush(d_);
  }

 private:
  Display* d_ = nullptr;
  Atom change_state_ = 0;
  int iconify_requests_ = 0;
};

// Whether the runner can start a Windows program here; the reason when not.
std::string wine_unavailable(const fs::path& runner, const fs::path& prefix) {
  if (std::system("command -v wine >/dev/null 2>&1 || command -v wine64 >/dev/null 2>&1") != 0)
    return "wine is not installed";
  // The first program of a fresh prefix creates it: bounded, generously.
  const std::string probe =
      "WINEPREFIX='" + prefix.string() + "' timeout 300 bash '" + runner.string() + "' cmd /c exit 7 >/dev/null 2>&1";
  const int rc = std::system(probe.c_str());
  if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 7) return "wine cannot start a Windows program on this machine";
  return {};
}

// Every game chosen has a list of its own, with one server named after the game
// folder, so the tree of a game is never mistaken for the one of the game before.
// Every server's login server is the testbed's.
constexpr const char* kSecondHost = "127.0.0.2";
constexpr int kSecondPort = 7001;
const std::vector<std::string> kListedGames = {"M0", "M1", "M2", "F", "MW"};
std::string server_of(const std::string& folder) {
  return folder + "区";
}
const std::string kStartArgument = "QVX-START-000000";  // the launch settings' default

// The 26 fields of the data block built into the mode-0 client.
std::vector<std::string> client_fields() {
  std::vector<std::string> f;
  for (int i = 0; i < 26; ++i) f.push_back("f" + std::to_string(i));
  f[10] = "开始文本";
  f[11] = "7";
  f[16] = "1";
  f[17] = "0";
  f[18] = "2";
  f[19] = "32";
  f[23] = "Mir.ini";
  f[24] = "LIBTEXT";
  f[25] = "0";  // no client limit: running clients are not counted
  return f;
}

struct Stage {
  std::string error;  // why the stage could not be set up
  XServer x;
  test::TempDir dir;
  testbed::Testbed services, catalogue;
  int web_port = 0, login_port = 0, release_port = 0;
  std::unique_ptr<LauncherInstall> install;
  std::unique_ptr<Process> launcher;
  AutomationClient client;
  std::unique_ptr<IconifyManager> wm;
  fs::path opened;  // what the shell-open recorder was given, one line each
  fs::path wine_prefix = kBin / "wineprefix";
  uint32_t main_window = 0;

  std::string web(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(web_port) + path; }
  fs::path game(const std::string& folder) const { return install->launcher_dir() / folder; }
  static std::string list_path(const std::string& folder) { return "/list-" + folder + ".txt"; }
  std::string list_url(const std::string& folder) const { return web(list_path(folder)); }
  size_t requests(const std::string& path) {
    size_t n = 0;
    for (const auto& r : services.recorder().requests()) n += r.path() == path;
    return n;
  }
  json model() { return client.request({{"op", "model"}, {"window", kMain}}); }
  json control(const std::string& name) {
    const json m = model();
    const json* c = find_control(m, name);
    return c ? *c : json::object();
  }

  std::string set_up();
};

std::string Stage::set_up() {
  if (x.display().empty()) return "cannot start Xvfb";
  const fs::path native = kBin / "stand-in" / "Client.exe";
  if (!fs::exists(native)) return "the stand-in client is not built";
  const fs::path files = dir / "files";
  fs::create_directories(files);

  // The release files, the lists, the manifest and the client downloads.
  json release_client = {{"path", "/c0.exe"}, {"fields", client_fields()}};
  json pages = {{"/files.json", {{"body_file", (files / "files.json").string()}}},
                {"/client/native", {{"body_file", native.string()}}},
                {"/client/windows", {{"body_file", (kBin / "stand-in-windows" / "Client.exe").string()}}}};
  for (const std::string& folder : kListedGames)
    pages[list_path(folder)] = {{"body_file", (files / ("list-" + folder + ".txt")).string()}};
  testbed::add_builtin_services(services);
  const json scenario = {
      {"web", {{"pages", pages}}}, {"login", json::object()}, {"release", {{"clients", {release_client}}}}};
  if (auto e = services.start(scenario, dir.path(), dir.path()); !e.empty()) return "testbed: " + e;
  web_port = services.ports()["web"]["http"].get<int>();
  login_port = services.ports()["login"]["tcp"].get<int>();
  release_port = services.ports()["release"]["http"].get<int>();

  // The operator's catalogue: the default game is one of mode 3, so the start
  // button is live at start-up without a list.
  testbed::add_builtin_services(catalogue);
  const json catalogue_scenario = {
      {"catalogue",
       {{"uid", "1001"},
        {"config", {{"kfurl", "http://support.example/kf"}}},
        {"games", {{{"id", "1"}, {"gamename", "M3"}, {"m2", "3"}, {"gamedata", web("/client/native")}}}}}}};
  if (auto e = catalogue.start(catalogue_scenario, dir.path(), dir.path()); !e.empty()) return "catalogue: " + e;
  const int catalogue_port = catalogue.ports()["catalogue"]["http"].get<int>();

  for (const std::string& folder : kListedGames)
    spit(files / ("list-" + folder + ".txt"),
         utf8_to_gbk(";#QVLIST#\r\n[Setup]\r\n客户服务=http://service.example/s\r\n"
                     "使用自己的key=1\r\n物品来源颜色1=5\r\n物品来源颜色2=6\r\nKey=CLIENTKEY\r\n"
                     "2,-1=测试组|" +
                     server_of(folder) + "|x|127.0.0.1|" + std::to_string(login_port) + "|1|" + kSecondHost + "|" +
                     std::to_string(kSecondPort) + "|z\r\n"));

  const fs::path opener = dir / "open.sh";
  opened = dir / "opened.txt";
  spit(opener, "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  // The copy carries its settings and the mode-0 client files, as an operator's
  // copy does: the launcher starts without QUORVIX_SETTINGS and no "Client" folder.
  const fs::path carried = dir / "carried";
  fs::create_directories(carried);
  spit(carried / "D3DX81ab.dll", "D3DX stand-in");
  spit(carried / "progress.bmp", "BM progress");
  install = std::make_unique<LauncherInstall>(
      "QuorvixE2E",
      json{{"db_host", "127.0.0.1:" + std::to_string(catalogue_port)},
           {"web_prefix", "http://"},
           {"address_opener", opener.string()},
           {"update_host", "127.0.0.1:" + std::to_string(web_port)},
           {"update_http_port", web_port},
           {"windows_runner", (fs::path(QUORVIX_SOURCE_DIR) / "scripts/wine-run.sh").string()}},
      LauncherKit{true,
                  {{"progress.bmp", carried / "progress.bmp"},
                   {"D3DX81ab.dll", carried / "D3DX81ab.dll"},
                   {"Client.dat", kBin / "stand-in" / "Client.dat"}}});
  if (!install->personalised()) return "cannot personalise the launcher";

  // Everything a launch needs is already there with the manifest's digests, so
  // the update window finds nothing to fetch.
  const fs::path modules = install->launcher_dir() / "Modules";
  spit(modules / "Load.dll", "Load.dll stand-in");
  spit(modules / "lumquorvix.dll", "lumquorvix.dll stand-in");
  spit(modules / "newGomClient.dat", "newGomClient.dat stand-in");
  fs::create_directories(modules);
  fs::copy_file(kBin / "BoxInterface.dll", modules / "BoxInterface.dll");
  auto md5 = [&](const char* name) { return upper(md5_hex(slurp(modules / name))); };
  const json manifest = {{"updatetime", "2026-01-01"},
                         {"load_dll_md5", md5("Load.dll")},
                         {"load_dll_downurl", web("/missing")},
                         {"lumquorvix_dll_md5", md5("lumquorvix.dll")},
                         {"lumquorvix_dll_downurl", web("/missing")},
                         {"boxInterface_dll_md5", md5("BoxInterface.dll")},
                         {"boxInterface_dll_downurl", web("/missing")},
                         {"newgomclient_dat_md5", md5("newGomClient.dat")},
                         {"newgomclient_dat_downurl", web("/missing")}};
  spit(files / "files.json", manifest.dump());
  for (const char* folder : {"M1", "M2", "M3"}) {
    fs::create_directories(game(folder));
    fs::copy_file(native, game(folder) / "Client.exe");
  }
  // The mode-0 client as the update window leaves it: the release's bytes and
  // the trailer.
  httplib::Client release("127.0.0.1", release_port);
  auto got = release.Get("/c0.exe");
  if (!got || got->status != 200) return "cannot read the mode-0 client from the release service";
  spit(game("M0") / "Client.exe", got->body + std::string(kClientTrailer));

  // A client a failed test leaves behind ends on its own within two minutes.
  launcher =
      install->start(x.display(), 0, {{"WINEPREFIX", wine_prefix.string()}, {"QUORVIX_CLIENT_LIFETIME_MS", "120000"}});
  if (!client.connect(install->socket(), 30s)) return "no automation socket: " + slurp(install->log());
  const bool ready = eventually(
      [&] {
        const json m = model();
        const json* cover = find_control(m, ui::main_controls::kBrowserCover);
        return m.value("shown", false) && m.value("focus", "") == kStart && cover && !(*cover)["visible"].get<bool>();
      },
      40s);
  if (!ready) return "the launcher did not come up: " + slurp(install->log());
  main_window = model()["native_id"].get<uint32_t>();
  wm = std::make_unique<IconifyManager>(x.display());
  if (!wm->open() || main_window == 0) return "no X connection for the window manager part";
  return {};
}

class LaunchE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stage_ = new Stage;
    stage_->error = stage_->set_up();
  }
  static void TearDownTestSuite() {
    delete stage_;
    stage_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(stage_->error.empty()) << stage_->error; }

  Stage& s() { return *stage_; }

  // Chooses the game as the page's row does (its own list, no backup), then
  // the list's one server, and waits until its login server has answered (the
  // start button is live). The server is picked only once the tree shows this
  // game's server with the cover gone: the tree of the game before is another's.
  void choose(const std::string& folder, const std::string& id, const std::string& data, int mode) {
    const std::array<std::string, 6> webcmd{folder, id, s().list_url(folder), data, std::to_string(mode), ""};
    ASSERT_TRUE(s().client.request({{"op", "webcmd"}, {"args", webcmd}})["ok"].get<bool>());
    ASSERT_TRUE(eventually(
        [&] {
          const json m = s().model();
          const json* tree = find_control(m, ui::main_controls::kServerTree);
          const json* cover = find_control(m, ui::main_controls::kTreeCover);
          if (!tree || !cover || (*cover)["visible"].get<bool>()) return false;
          const json items = tree->value("tree", json::array());
          return items.size() == 2 && items[1].value("text", "") == server_of(folder);
        },
        20s))
        << s().model().dump();
    ASSERT_TRUE(s().client.request({{"op", "tree"}, {"event", "select"}, {"index", 1}})["ok"].get<bool>());
    ASSERT_TRUE(eventually([&] { return s().control(kStart).value("enabled", false); }, 20s));
  }

  // What the launcher hands over for the chosen server and the display
  // controls as they stand.
  StartInputs inputs(const std::string& folder) {
    const json res = s().control("_分辨率");
    StartInputs in;
    in.server_name = utf8_to_gbk(server_of(folder));
    in.login_host = "127.0.0.1";
    in.login_port = s().login_port;
    in.server_second_host = kSecondHost;
    in.server_second_port = kSecondPort;
    in.game_folder = folder;
    in.launcher_dir = path_gbk(s().install->launcher_dir()) + "/";
    in.window_handle = s().main_window;
    in.resolution = utf8_to_gbk(res["items"][res["selection"].get<int>()].get<std::string>());
    in.window_mode = s().control("图形按钮2")["tag"].get<int>();
    return in;
  }

  // Presses start twice in a row and waits for the client's report; the second
  // press falls into the running launch and does nothing.
  json launch(const std::string& folder, const std::string& program, Clock::duration limit = 60s) {
    const fs::path g = s().game(folder);
    fs::remove(g / "client-report.json");
    fs::remove(g / "client-report.json.exit");
    const size_t manifests = s().requests("/files.json");
    const int iconified = s().wm->iconify_requests();
    EXPECT_TRUE(s().client.request({{"op", "click"}, {"window", kMain}, {"control", kStart}})["ok"].get<bool>());
    s().client.request({{"op", "click"}, {"window", kMain}, {"control", kStart}});
    json report;
    EXPECT_TRUE(eventually(
        [&] {
          s().wm->pump();  // minimising is answered while the client starts
          report = json::parse(slurp(g / "client-report.json"), nullptr, false);
          return report.is_object();
        },
        limit))
        << slurp(s().install->log());
    // The main window is minimised while the client runs.
    EXPECT_TRUE(
        eventually([&] { return s().wm->iconify_requests() > iconified && !s().wm->viewable(s().main_window); }, 20s));
    EXPECT_EQ(s().requests("/files.json"), manifests + 1);
    EXPECT_EQ(count_children(s().launcher->pid(), program), 1);
    return report;
  }

  // Tells the client to end; the process watch brings the main window back.
  void end_client(const std::string& folder, const std::string& program) {
    spit(s().game(folder) / "client-report.json.exit", "");
    EXPECT_TRUE(eventually([&] { return count_children(s().launcher->pid(), program) == 0; }, 10s));
    EXPECT_TRUE(eventually([&] { return s().wm->viewable(s().main_window); }, 20s)) << [&] {
      std::string seen;
      for (const auto& [pid, comm] : children_of(s().launcher->pid())) {
        std::string cmd = slurp("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        seen += std::to_string(pid) + " " + comm + ": " + cmd + "\n";
      }
      return "children of the launcher:\n" + seen;
    }();
  }

  std::string working_dir(const std::string& folder) { return fs::canonical(s().game(folder)).string(); }

  static Stage* stage_;
};

Stage* LaunchE2E::stage_ = nullptr;

TEST_F(LaunchE2E, EachModeStartsTheClientWithWhatItNeeds) {
  struct Case {
    int mode;
    std::string folder, id, data, program;
  };
  // Mode 3 is the default game: its start button is live without a list.
  const Case cases[] = {
      {3, "M3", "", "", "Client.exe"},
      {0, "M0", "10", "http://127.0.0.1:" + std::to_string(s().release_port) + "/c0.exe", "Client.dat"},
      {1, "M1", "11", s().web("/client/native"), "Client.exe"},
      {2, "M2", "12", s().web("/client/native"), "Client.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    if (c.mode != 3) {
      choose(c.folder, c.id, c.data, c.mode);
      if (HasFatalFailure()) return;
    }
    const StartInputs in = inputs(c.folder);
    const int width = display_size(in.resolution).width, height = display_size(in.resolution).height;
    const json r = launch(c.folder, c.program);
    EXPECT_EQ(r.value("working_dir", ""), working_dir(c.folder));
    const fs::path g = s().game(c.folder);
    switch (c.mode) {
      case 3:
        EXPECT_EQ(r["args"], json::array());
        EXPECT_TRUE(fs::exists(g / "Data" / "Prguse2.wzl"));
        break;
      case 1: {
        // One argument: the six-bit text of the eight values.
        ASSERT_EQ(r["args"].size(), 1u) << r.dump();
        EXPECT_EQ(gbk_to_utf8(r["args"][0].get<std::string>()), gbk_to_utf8(start_argument_text(in)));
        const json fields = {"M1",
                             "127.0.0.1",
                             std::to_string(s().login_port),
                             kSecondHost,
                             std::to_string(kSecondPort),
                             std::to_string(width),
                             std::to_string(height),
                             std::to_string(in.window_mode)};
        EXPECT_EQ(r["argument_text"]["fields"], fields);
        EXPECT_EQ(slurp(g / "lumquorvix.dll"), "lumquorvix.dll stand-in");
        const std::string ini = r["settings"]["GameOfMir.ini"]["text"].get<std::string>();
        EXPECT_NE(ini.find("WindowMode=" + std::to_string(in.window_mode)), std::string::npos) << ini;
        break;
      }
      case 2: {
        const json& rec = r["start_record"];
        ASSERT_TRUE(rec.is_object()) << r.dump();
        EXPECT_EQ(lower(rec["hex"].get<std::string>()), hex_of(*start_record(in)));
        EXPECT_EQ(rec["game_folder"], "M2");
        EXPECT_EQ(rec["login_port"], s().login_port);
        EXPECT_EQ(rec["second_host"], kSecondHost);
        EXPECT_EQ(rec["width"], width);
        EXPECT_EQ(slurp(g / "Client.dat"), "newGomClient.dat stand-in");
        break;
      }
      case 0: {
        EXPECT_EQ(r["args"], json::array({kStartArgument}));
        // The package: the client record for this server and display, the
        // package text and the list's signature.
        StartInputs with_patch = in;
        with_patch.patch.start_text = utf8_to_gbk("开始文本");
        with_patch.patch.start_code = "7";
        with_patch.patch.hardware = "1";
        with_patch.patch.vsync = "0";
        const std::string plain = lower(r["client_lib"].value("plain_hex", ""));
        EXPECT_NE(plain.find(hex_of(client_record(with_patch))), std::string::npos) << plain;
        EXPECT_NE(plain.find(hex_of("LIBTEXT")), std::string::npos);
        EXPECT_NE(plain.find(hex_of(list_signature(s().list_url("M0"), ""))), std::string::npos);
        const std::string ini = r["settings"]["Mir.ini"]["text"].get<std::string>();
        const std::string caption = "Caption=" + server_of("M0");
        for (const char* line : {caption.c_str(), "BitCount=32", "Hardware=1", "VSync=0", "兼容模式=0"})
          EXPECT_NE(ini.find(line), std::string::npos) << line << " in " << ini;
        EXPECT_EQ(slurp(g / "Load.dll"), "Load.dll stand-in");
        EXPECT_EQ(slurp(g / "D3DX81ab.dll"), "D3DX stand-in");
        EXPECT_EQ(slurp(g / "Data" / "progress.bmp"), "BM progress");
        break;
      }
    }
    end_client(c.folder, c.program);
    if (c.mode != 3) {
      // Back from the client, the server chosen before is chosen still and its
      // login server answered again: the start button is live without a click.
      EXPECT_TRUE(eventually([&] { return s().control(kStart).value("enabled", false); }, 20s));
      EXPECT_EQ(s().control(ui::main_controls::kServerTree).value("selection", -1), 1);
    }
  }
}

// A game whose id is not a number above 0 fails three times at once; the report
// names the last code in a system message box and opens the operator's support
// page. A folder from a page that leaves the launcher's folder starts nothing.
TEST_F(LaunchE2E, ThreeFailuresReportAndOpenTheSupportPage) {
  const std::string caption = s().control("_游戏名称").value("text", "");
  s().client.request({{"op", "webcmd"}, {"args", {"../M1", "11", s().list_url("M1"), "", "1", ""}}});
  s().client.request({{"op", "webcmd"}, {"args", {"a/b", "11", s().list_url("M1"), "", "1", ""}}});
  EXPECT_FALSE(fs::exists(s().install->launcher_dir() / "a"));
  EXPECT_FALSE(fs::exists(s().install->launcher_dir().parent_path() / "M1"));
  EXPECT_EQ(s().control("_游戏名称").value("text", ""), caption);  // still the game chosen before

  spit(s().game("F") / "Client.exe", "to be deleted");
  choose("F", "0", s().web("/client/native"), 1);
  if (HasFatalFailure()) return;
  // The click's answer waits for the message box: a connection of its own.
  const size_t manifests = s().requests("/files.json");
  AutomationClient clicker;
  ASSERT_TRUE(clicker.connect(s().install->socket(), 5s));
  clicker.request({{"op", "click"}, {"window", kMain}, {"control", kStart}}, 1s);
  std::vector<Window> boxes;
  ASSERT_TRUE(eventually([&] { return !(boxes = s().wm->titled("信息：")).empty(); }, 20s));
  EXPECT_FALSE(fs::exists(s().game("F") / "Client.exe"));
  EXPECT_FALSE(fs::exists(s().opened));  // the page opens once the box is closed
  s().wm->close(boxes.front());
  EXPECT_TRUE(eventually([&] { return slurp(s().opened).find("http://support.example/kf") != std::string::npos; }));
  EXPECT_TRUE(eventually([&] { return s().wm->titled("信息：").empty(); }));
  // Each attempt failed before the manifest was asked for.
  EXPECT_EQ(s().requests("/files.json"), manifests);
}

// The runner path: a Windows client (an "MZ" file) starts through wine. In
// mode 1 it receives the argument text as its one argument in the game folder,
// and the process watch sees it under the name the player knows (the window
// stays minimised while it runs). A game of mode 3 chosen on the page runs its
// own program, named after its folder, the same way.
TEST_F(LaunchE2E, WindowsClientsRunThroughTheRunner) {
  const fs::path windows = kBin / "stand-in-windows" / "Client.exe";
  if (!fs::exists(windows)) GTEST_SKIP() << "the Windows stand-in was not built (no mingw-w64 cross compiler)";
  if (auto why = wine_unavailable(fs::path(QUORVIX_SOURCE_DIR) / "scripts/wine-run.sh", s().wine_prefix); !why.empty())
    GTEST_SKIP() << why;
  auto windows_dir = [&](const fs::path& g) {
    std::string folder = "Z:" + fs::canonical(g).string();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return folder;
  };

  fs::create_directories(s().game("MW"));
  fs::copy_file(windows, s().game("MW") / "Client.exe", fs::copy_options::overwrite_existing);
  choose("MW", "14", s().web("/client/windows"), 1);
  if (HasFatalFailure()) return;
  const StartInputs in = inputs("MW");
  json r = launch("MW", "Client.exe", 120s);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["args"], json::array({start_argument_text(in)}));
  EXPECT_EQ(r["argument_text"]["fields"][0], "MW");
  EXPECT_EQ(r["working_dir"], windows_dir(s().game("MW")));
  EXPECT_FALSE(s().wm->viewable(s().main_window));  // the watch has seen the client every second so far
  end_client("MW", "Client.exe");

  const fs::path g = s().game("W");
  fs::create_directories(g);
  fs::copy_file(windows, g / "W.exe", fs::copy_options::overwrite_existing);
  const int iconified = s().wm->iconify_requests();
  ASSERT_TRUE(
      s().client.request({{"op", "webcmd"}, {"args", {"W", "13", "", s().web("/client/windows"), "3", ""}}})["ok"]
          .get<bool>());
  ASSERT_TRUE(eventually(
      [&] {
        s().wm->pump();
        r = json::parse(slurp(g / "client-report.json"), nullptr, false);
        return r.is_object();
      },
      120s))
      << slurp(s().install->log());
  EXPECT_EQ(r["args"], json::array());
  EXPECT_EQ(r["working_dir"], windows_dir(g));
  EXPECT_EQ(count_children(s().launcher->pid(), "W.exe"), 1);
  EXPECT_TRUE(eventually([&] { return s().wm->iconify_requests() > iconified; }, 20s));
  spit(g / "client-report.json.exit", "");
  EXPECT_TRUE(eventually([&] { return count_children(s().launcher->pid(), "W.exe") == 0; }, 60s));
}

}  // namespace
}  // namespace quorvix::e2e
