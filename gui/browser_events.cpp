// What a browser control reports, the same on every backend: navigations go
// through the command-address and navigation rules, finished and failed loads to
// the core.
#include <wx/webview.h>

#include "browser_view.hpp"
#include "ui/webcmd.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

void bind_browser_events(wxWebView* web, ui::EventBus& events, std::function<void()> before_ready) {
  ui::EventBus* bus = &events;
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
  web->Bind(wxEVT_WEBVIEW_LOADED, [bus, engine_blank, before_ready = std::move(before_ready)](wxWebViewEvent& e) {
    if (engine_blank(e.GetURL())) return;
    if (before_ready) before_ready();
    bus->document_ready(utf8_to_gbk(utf8_of(e.GetURL())));
  });
  web->Bind(wxEVT_WEBVIEW_ERROR, [bus, engine_blank](wxWebViewEvent& e) {
    if (engine_blank(e.GetURL())) return;
    bus->load_failed(utf8_to_gbk(utf8_of(e.GetURL())));
  });
}

void browser_go(wxWebView* web, const std::string& address_utf8) {
  web->LoadURL(wx_utf8(address_utf8));
}

}  // namespace quorvix::gui
