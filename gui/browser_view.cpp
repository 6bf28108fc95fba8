#include "browser_view.hpp"

#include <wx/webview.h>

#include "gtk_style.hpp"
#include "ui/webcmd.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

wxWebView* create_browser_view(wxWindow* parent, const wxRect& rect, ui::EventBus& events) {
  wxWebView* web = wxWebView::New();
  web->Create(parent, wxID_ANY, wxWebViewDefaultURLStr, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE);
  web->EnableContextMenu(false);
  set_browser_background(web, 0x0f, 0x0f, 0x12);
  ui::EventBus* bus = &events;
  // Every frame of every page gets WebCmd before its own scripts run; the calls
  // come back as navigations to the command address (vetoed below).
  web->AddUserScript(ui::kWebCmdScript, wxWEBVIEW_INJECT_AT_DOCUMENT_START);
  // The engine's own blank page (its start, before any address was asked for) is
  // no navigation of the launcher: neither its start nor its load is reported.
  auto engine_blank = [](const wxString& url) { return url.empty() || url == wxWebViewDefaultURLStr; };
  web->Bind(wxEVT_WEBVIEW_NAVIGATING, [bus, engine_blank](wxWebViewEvent& e) {
    if (engine_blank(e.GetURL())) return;
    if (!ui::route_navigation(*bus, utf8_of(e.GetURL()))) e.Veto();
  });
  web->Bind(wxEVT_WEBVIEW_NEWWINDOW, [bus, web](wxWebViewEvent& e) {
    // A link that asks for a new window: the same decision as any navigation;
    // an allowed one opens in the control itself.
    if (ui::route_navigation(*bus, utf8_of(e.GetURL()))) web->LoadURL(e.GetURL());
  });
  web->Bind(wxEVT_WEBVIEW_LOADED, [bus, engine_blank](wxWebViewEvent& e) {
    if (engine_blank(e.GetURL())) return;
    bus->document_ready(utf8_to_gbk(utf8_of(e.GetURL())));
  });
  web->Bind(wxEVT_WEBVIEW_ERROR, [bus, engine_blank](wxWebViewEvent& e) {
    if (engine_blank(e.GetURL())) return;
    bus->load_failed(utf8_to_gbk(utf8_of(e.GetURL())));
  });
  return web;
}

void browser_go(wxWebView* web, const std::string& address_utf8) {
  web->LoadURL(wx_utf8(address_utf8));
}

}  // namespace quorvix::gui
