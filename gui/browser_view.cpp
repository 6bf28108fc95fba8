#include "browser_view.hpp"

#include <wx/webview.h>

#include "gtk_style.hpp"
#include "ui/webcmd.hpp"

namespace quorvix::gui {

wxWebView* create_browser_view(wxWindow* parent, const wxRect& rect, ui::EventBus& events) {
  wxWebView* web = wxWebView::New();
  web->Create(parent, wxID_ANY, wxWebViewDefaultURLStr, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE);
  web->EnableContextMenu(false);
  set_browser_background(web, 0x0f, 0x0f, 0x12);
  // Every frame of every page gets WebCmd before its own scripts run; the calls
  // come back as navigations to the command address (vetoed by the navigation rule).
  web->AddUserScript(ui::kWebCmdScript, wxWEBVIEW_INJECT_AT_DOCUMENT_START);
  bind_browser_events(web, events);
  return web;
}

}  // namespace quorvix::gui
