// The browser control on Windows: the Edge web view when this build's toolkit
// has it and the system has its runtime, else the IE one in IE11 mode. The page
// reaches the launcher only through command addresses, as on Linux; the IE
// view has no user scripts, so WebCmd is put into each loaded page that does
// not define it itself (the operator's own pages: the generated ones carry it).
#include "browser_view.hpp"

#include <string>

#include <wx/webview.h>

#include "ui/webcmd.hpp"
#include "windows/ie_emulation.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

namespace {

bool edge_available() {
  return wxWebView::IsBackendAvailable(wxWebViewBackendEdge);
}

// The page script for a page that may already have WebCmd: a page's own
// definition is kept.
std::string injected_webcmd_script() {
  return std::string("if (typeof window.WebCmd !== 'function') ") + ui::kWebCmdScript;
}

}  // namespace

wxWebView* create_browser_view(wxWindow* parent, const wxRect& rect, ui::EventBus& events) {
  const bool edge = edge_available();
  if (!edge) use_ie11_mode();
  wxWebView* web = wxWebView::New(edge ? wxWebViewBackendEdge : wxWebViewBackendIE);
  web->Create(parent, wxID_ANY, wxWebViewDefaultURLStr, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE);
  web->EnableContextMenu(false);
  if (edge) web->AddUserScript(ui::kWebCmdScript, wxWEBVIEW_INJECT_AT_DOCUMENT_START);
  // Before the core hears of the page: what it does on document ready may
  // already expect the page to be able to call back.
  bind_browser_events(web, events, [web, edge] {
    if (!edge) web->RunScript(wx_utf8(injected_webcmd_script()));
  });
  return web;
}

}  // namespace quorvix::gui
