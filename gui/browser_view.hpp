#pragma once
// The browser control of a window: a native web view that forwards what the
// page does to the core (navigation requests, finished loads, WebCmd calls) and
// decides nothing itself. UI thread.
#include <string>

#include <wx/gdicmn.h>

#include "ui/events.hpp"

class wxWebView;
class wxWindow;

namespace quorvix::gui {

// Creates the web view at `rect` of `parent` (dark background, no context
// menu) with the WebCmd bridge injected into every page. `events` must outlive
// the view.
wxWebView* create_browser_view(wxWindow* parent, const wxRect& rect, ui::EventBus& events);

// Goes to an address (UTF-8, as the page-address mapping gives it).
void browser_go(wxWebView* web, const std::string& address_utf8);

}  // namespace quorvix::gui
