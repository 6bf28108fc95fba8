#include "browser_view.hpp"

#include <dlfcn.h>

#include <wx/webview.h>

#include "gtk_style.hpp"
#include "ui/webcmd.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

namespace {

template <typename Fn>
Fn lookup(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// The page-to-launcher channel registered with the engine directly. The
// toolkit's own registration also runs a script in the page synchronously, and
// it waits for the answer by turning the event loop over without blocking: at
// start the engine's page process is still starting, so the UI thread would spin
// at full speed for as long as that takes. The WebCmd script needs no more than
// the registered handler (it posts to window.webkit.messageHandlers itself).
// False when a function is missing; the caller then uses the toolkit's way.
bool register_webcmd_handler(wxWebView* web, const char* name, ui::EventBus* bus) {
  using GetManager = void* (*)(void*);
  using Register = int (*)(void*, const char*);
  using GetValue = void* (*)(void*);
  using ToBytes = void* (*)(void*);
  using BytesData = const void* (*)(void*, size_t*);
  using Unref = void (*)(void*);
  using Connect = unsigned long (*)(void*, const char*, void (*)(), void*, void (*)(void*, void*), int);
  static const auto get_manager = lookup<GetManager>("webkit_web_view_get_user_content_manager");
  static const auto register_handler = lookup<Register>("webkit_user_content_manager_register_script_message_handler");
  static const auto get_value = lookup<GetValue>("webkit_javascript_result_get_js_value");
  // The value as bytes with their length: a NUL inside the text is kept (as a
  // C string the text would end there and name another folder).
  static const auto to_bytes = lookup<ToBytes>("jsc_value_to_string_as_bytes");
  static const auto bytes_data = lookup<BytesData>("g_bytes_get_data");
  static const auto bytes_unref = lookup<Unref>("g_bytes_unref");
  static const auto connect = lookup<Connect>("g_signal_connect_data");
  if (!get_manager || !register_handler || !get_value || !to_bytes || !bytes_data || !bytes_unref || !connect)
    return false;
  void* native = web->GetNativeBackend();
  void* manager = native ? get_manager(native) : nullptr;
  if (!manager) return false;

  // Called by the engine on the UI thread with each posted message; the bus
  // outlives the view, and the connection ends with the view's engine objects.
  using Received = void (*)(void*, void*, void*);
  const Received received = [](void*, void* result, void* data) {
    void* bytes = to_bytes(get_value(result));
    if (!bytes) return;
    size_t size = 0;
    const void* text = bytes_data(bytes, &size);
    const auto args = ui::parse_webcmd_message(std::string_view(static_cast<const char*>(text), text ? size : 0));
    bytes_unref(bytes);
    if (args) static_cast<ui::EventBus*>(data)->webcmd(*args);
  };
  const std::string signal = std::string("script-message-received::") + name;
  if (connect(manager, signal.c_str(), reinterpret_cast<void (*)()>(received), bus, nullptr, 0) == 0) return false;
  return register_handler(manager, name) != 0;
}

}  // namespace

wxWebView* create_browser_view(wxWindow* parent, const wxRect& rect, ui::EventBus& events) {
  wxWebView* web = wxWebView::New();
  web->Create(parent, wxID_ANY, wxWebViewDefaultURLStr, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE);
  web->EnableContextMenu(false);
  set_browser_background(web, 0x0f, 0x0f, 0x12);
  ui::EventBus* bus = &events;
  if (!register_webcmd_handler(web, ui::kWebCmdBridge, bus)) {
    web->AddScriptMessageHandler(ui::kWebCmdBridge);
    web->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [bus](wxWebViewEvent& e) {
      if (const auto args = ui::parse_webcmd_message(utf8_of(e.GetString()))) bus->webcmd(*args);
    });
  }
  web->AddUserScript(ui::kWebCmdScript, wxWEBVIEW_INJECT_AT_DOCUMENT_START);
  // The engine's own blank page (its start, before any address was asked for) is
  // no navigation of the launcher: neither its start nor its load is reported.
  auto engine_blank = [](const wxString& url) { return url.empty() || url == wxWebViewDefaultURLStr; };
  web->Bind(wxEVT_WEBVIEW_NAVIGATING, [bus, engine_blank](wxWebViewEvent& e) {
    if (engine_blank(e.GetURL())) return;
    if (!bus->before_navigate(utf8_to_gbk(utf8_of(e.GetURL())))) e.Veto();
  });
  web->Bind(wxEVT_WEBVIEW_NEWWINDOW, [bus, web](wxWebViewEvent& e) {
    // A link that asks for a new window: the same decision as any navigation;
    // an allowed one opens in the control itself.
    if (bus->before_navigate(utf8_to_gbk(utf8_of(e.GetURL())))) web->LoadURL(e.GetURL());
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
