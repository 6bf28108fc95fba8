/*
 * Restyles native widgets by calling GTK, GDK and WebKit functions found by name in the running
 * process. Each function pointer type is written out by hand, and a missing function makes the
 * step that needs it do nothing. The widget styles apply to a whole screen, the page colour to a
 * single web view.
 */
#include "gtk_style.hpp"

#include <dlfcn.h>

#include <cstring>

#include <wx/webview.h>

namespace quorvix::gui {

namespace {

// Searches the libraries already loaded in the process and gives null when the name is absent. The
// cast is unchecked, so Fn must match the C signature exactly.
template <typename Fn>
Fn lookup(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// The unfocused border is transparent rather than absent, so gaining focus changes its colour
// without shifting the text.
constexpr const char* kCss =
    "entry, entry:focus { border: 1px solid transparent; border-radius: 3px; box-shadow: none;"
    "  background-image: none; outline: none; padding: 0 3px; min-height: 0; }\n"
    "entry:focus { border-color: rgba(255, 193, 61, 0.55); }\n"
    "entry selection { background-color: #8a6a1e; color: #fef3d8; }\n"
    "menu, .menu, .context-menu { background-color: #1b1a1f; color: #fef3d8; border: 1px solid #4a3d22; }\n"
    "menu menuitem:hover { background-color: #3a2c10; color: #ffc13d; }\n"
    "scrollbar { background-color: #16161b; border: none; }\n"
    "scrollbar slider { background-color: #5a4a26; min-width: 6px; border-radius: 3px; }\n"
    "scrollbar slider:hover { background-color: #ffc13d; }\n";

// Passed by pointer to WebKit as a GdkRGBA, so the four doubles must keep this order and type.
struct GdkRgba {
  double red, green, blue, alpha;
};

}  // namespace

void apply_gtk_skin_style() {
  using SettingsDefault = void* (*)();
  using ObjectSet = void (*)(void*, const char*, ...);
  using CssNew = void* (*)();
  using CssLoad = int (*)(void*, const char*, long, void**);
  using ScreenDefault = void* (*)();
  using AddProvider = void (*)(void*, void*, unsigned);

  // An edit box that gets the focus keeps its caret instead of selecting all.
  if (auto settings_default = lookup<SettingsDefault>("gtk_settings_get_default")) {
    auto object_set = lookup<ObjectSet>("g_object_set");
    if (void* settings = settings_default(); settings && object_set)
      object_set(settings, "gtk-entry-select-on-focus", 0, nullptr);
  }
  auto css_new = lookup<CssNew>("gtk_css_provider_new");
  auto css_load = lookup<CssLoad>("gtk_css_provider_load_from_data");
  auto screen_default = lookup<ScreenDefault>("gdk_screen_get_default");
  auto add_provider = lookup<AddProvider>("gtk_style_context_add_provider_for_screen");
  // The style sheet needs all four functions; the caret setting above stands on its own.
  if (!css_new || !css_load || !screen_default || !add_provider) return;
  void* provider = css_new();
  void* screen = screen_default();
  if (!provider || !screen) return;
  if (!css_load(provider, kCss, static_cast<long>(std::strlen(kCss)), nullptr)) return;
  // GTK's application priority, which overrides the theme but still yields to the user's own style
  // sheet.
  constexpr unsigned kPriorityApplication = 600;
  add_provider(screen, provider, kPriorityApplication);
}

void set_browser_background(wxWebView* web, unsigned char r, unsigned char g, unsigned char b) {
  using SetBackground = void (*)(void*, const GdkRgba*);
  auto set_background = lookup<SetBackground>("webkit_web_view_set_background_color");
  if (!web || !set_background) return;
  void* native = web->GetNativeBackend();
  if (!native) return;
  // Bytes become fractions of one: 0x12 is 18, and 18 / 255 gives about 0.071. Alpha 1 makes the
  // colour opaque.
  const GdkRgba colour{r / 255.0, g / 255.0, b / 255.0, 1.0};
  set_background(native, &colour);
}

}  // namespace quorvix::gui
