#pragma once
// Touches of the GTK theme that wx does not reach: native edit boxes, menus and
// scroll bars in the colours of the skin, and the browser's page colour before a
// page has loaded. Looked up at run time, so the build needs no GTK headers;
// each step is skipped when its function is missing.

class wxWebView;

namespace quorvix::gui {

// Once, after the toolkit is initialised. UI thread.
void apply_gtk_skin_style();

// The page colour the browser control shows before and between pages.
void set_browser_background(wxWebView* web, unsigned char r, unsigned char g, unsigned char b);

}  // namespace quorvix::gui
