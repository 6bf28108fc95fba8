// Skin preview for whoever draws the pictures: renders every window with sample
// contents (a coloured server tree, a notice, a status, texts in the boxes) and
// writes one screenshot per window. Needs an X display.
//   quorvix-gui-preview OUT_DIR
// Not part of the launcher; built on request (target quorvix-gui-preview).
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include <wx/app.h>
#include <wx/image.h>

#include "base/gbk.hpp"
#include "desktop.hpp"
#include "ui/form.hpp"
#include "ui/pictures.hpp"
#include "window_view.hpp"

namespace {
class PreviewApp : public wxApp {
 public:
  // Returns true without calling wxApp::OnInit, whose default parses the command line and would
  // refuse OUT_DIR as an unexpected argument.
  bool OnInit() override { return true; }
};

// No main loop is started in this program, so main relies on these calls to handle painting,
// timers and window system events. 30 rounds of 20 ms give them at least 600 ms.
void settle() {
  for (int i = 0; i < 30; ++i) {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
}  // namespace

wxIMPLEMENT_APP_NO_MAIN(PreviewApp);

int main(int argc, char** argv) {
  using namespace quorvix;
  std::setlocale(LC_CTYPE, "C.UTF-8");
  gui::prepare_toolkit_environment();
  if (argc != 2) {
    std::cerr << "usage: quorvix-gui-preview OUT_DIR\n";
    return 2;
  }
  // wxEntryStart creates the application object, so wxTheApp can be used only after it succeeds;
  // the short circuit keeps that order.
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
  // Set a second time because starting GTK adopts the locale of the environment, which may not be
  // UTF-8.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  wxInitAllImageHandlers();
  gui::apply_skin_style();
  const std::string out = argv[1];

  ui::WindowSet windows;
  ui::EventBus events;
  gui::PictureStore pictures;
  gui::ViewServices svc;
  // The services hold plain pointers to these locals, so they must outlive the views.
  svc.events = &events;
  svc.pictures = &pictures;
  svc.browser_address = [](const std::string& u) { return gbk_to_utf8(u); };
  svc.overlay_picture = [](const std::string&) { return nullptr; };
  svc.is_drag_area = [](const ui::WindowModel&, int, int) { return false; };

  auto g = [](const char* s) { return utf8_to_gbk(s); };
  ui::WindowModel& main = windows.get(std::string(ui::kMainWindow));
  main.set_rect(ui::Rect{0, 0, 1280, 728});
  std::vector<std::unique_ptr<gui::WindowView>> views;
  // The main view comes first because its frame becomes the owner of every secondary window.
  views.push_back(std::make_unique<gui::WindowView>(main, svc, nullptr));
  for (ui::WindowModel* w : windows.all())
    if (w != &main) views.push_back(std::make_unique<gui::WindowView>(*w, svc, views.front()->frame()));

  // Sample contents of the main window.
  std::vector<ui::TreeItem> tree;
  auto group = [&](const char* name) {
    tree.push_back(ui::TreeItem{g(name), -1, true, 0xFFC13D, 0x16161B, 0});
    // The index of the new group, which its servers pass as their parent: 0 for the first group, 4
    // for the second, after three servers.
    return static_cast<int>(tree.size()) - 1;
  };
  auto server = [&](int parent, const char* name, uint32_t text, uint32_t back) {
    tree.push_back(ui::TreeItem{g(name), parent, false, text, back, 0});
  };
  int a = group("电信一区");
  server(a, "龙城霸业 (火爆开启)", 0x00FF10, 0x16161B);
  server(a, "王者归来", 0xFF8000, 0x16161B);
  // This text colour is above 0xFFFFFF and so unset; the tree then uses its default text colour
  // and ignores the background of 0 as well.
  server(a, "沙城争霸", 0xFFFFFFFFu, 0);
  int b = group("网通二区");
  server(b, "烈焰战神", 0xF7B6CE, 0x292829);
  server(b, "传奇世界 (推荐)", 0xFFFF00, 0x16161B);
  namespace mc = ui::main_controls;
  namespace uc = ui::update_controls;
  main.set_tree(mc::kServerTree, tree);
  main.set_selection(mc::kServerTree, 2);
  main.set_visible(mc::kTreeCover, false);
  main.set_visible(mc::kBrowserCover, false);
  main.set_visible(mc::kNoticeBox, true);
  main.set_text(mc::kNoticeLabel, g("欢迎来到游戏大厅！新区今晚八点火爆开启，首充送豪礼，祝您游戏愉快。"));
  main.set_picture(mc::kStatusIndicator, ui::status_picture(1));
  main.set_text(mc::kGameName, g("龙城霸业"));
  main.set_visible(mc::kProgressBar, true);
  main.set_rect(std::string(ui::kMainProgressFill), ui::Rect{1, 1, 200, 14});
  main.set_text(std::string(ui::kMainProgressLabel), g("62/100"));
  for (const char* button :
       {mc::kStartButton, mc::kRegisterButton, mc::kChangePasswordButton, mc::kRecoverPasswordButton})
    main.set_enabled(button, true);
  main.set_picture(mc::kCatalogueTab, "tab_catalogue_normal");  // animated
  main.set_picture(mc::kFavouritesTab, "tab_favourites_selected");
  main.set_visible(mc::kRefreshButton, false);
  main.set_visible(mc::kRefreshBusy, true);  // animated
  main.set_picture(mc::kFavouriteButton, "favourite_on");
  main.set_visible(true);
  settle();
  // The picture is read from the screen, so the window has to be on top, and drawn there, before
  // the capture.
  views.front()->frame()->Raise();
  settle();
  // The rectangle is in screen pixels, already multiplied by the content scale factor. No file is
  // written when the capture returns nothing.
  auto shoot = [&](gui::WindowView& v, const std::string& file) {
    const wxRect r = v.screen_rect();
    if (auto img = gui::capture_screen(r.x, r.y, r.width, r.height))
      img->SaveFile(wxString::FromUTF8(out + "/" + file), wxBITMAP_TYPE_PNG);
  };
  shoot(*views.front(), "1w7WinFrom.png");

  // Each secondary window alone, at the top-left of the screen.
  for (auto& v : views) {
    if (v->is_main()) continue;
    ui::WindowModel& w = v->model();
    // Keeps the size and moves only the origin. Once a view hears of a new rectangle it counts its
    // window as placed and no longer centres it over the main window.
    w.set_rect(ui::Rect{0, 0, w.rect().w, w.rect().h});
    if (w.name() == ui::kMessageWindow)
      w.set_text(ui::message_controls::kText, g("两次输入的密码不一致，请重新输入！"));
    if (w.name() == ui::kRecoverPasswordWindow)
      w.set_text(ui::recover_password_controls::kBirthdayHint, g("生日格式：年/月/日,例如 1990/1/1"));
    if (w.name() == ui::kUpdateWindow) {
      // The first entry spells out std::pair, which fixes the element type for the bare braces
      // after it.
      for (const auto& [c, t] : {std::pair{uc::kFilePercent, "41%"},
                                 {uc::kTotalCounter, "2/3"},
                                 {uc::kSpeed, "速度：1.2 MB/s"},
                                 {uc::kRemaining, "剩余时间：00:42"},
                                 {uc::kRunBytes, "已下载：36.4 MB / 80.0 MB"},
                                 {uc::kStatus, "正在更新:data/part2.bin"},
                                 {uc::kFileCount, "已更新文件：1"}})
        w.set_text(c, g(t));
      w.set_rect(uc::kFileBar, ui::Rect{2, 2, 160, 12});
      w.set_rect(uc::kTotalBar, ui::Rect{2, 2, 184, 12});
    }
    for (const auto& c : w.controls())
      if (c.kind == ui::ControlKind::edit && !c.password) w.set_text(c.name, g("示例文本"));
    w.set_visible(true);
    settle();
    shoot(*v, w.name() + ".png");
    // Hidden again so that the next window, opened at the same corner, is captured alone.
    w.set_visible(false);
  }
  // Ends the process without running destructors or toolkit shutdown; the screenshots are already
  // written by then.
  std::_Exit(0);
}
