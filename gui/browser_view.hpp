#pragma once
// The browser control of a window: a native web view that forwards what the
// page does to the core (navigation requests, finished loads, WebCmd calls) and
// decides nothing itself. UI thread.
#include <functional>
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

// Binds what the control reports to the core, the same on every backend:
// navigations and new-window requests through the command-address and
// navigation rules, finished and failed loads (the engine's own blank page
// left out). `before_ready` (may be empty) runs on each finished load before
// the core hears of it. `events` must outlive the view.
void bind_browser_events(wxWebView* web, ui::EventBus& events, std::function<void()> before_ready = {});

// Goes to an address (UTF-8, as the page-address mapping gives it).
void browser_go(wxWebView* web, const std::string& address_utf8);

}  // namespace quorvix::gui
