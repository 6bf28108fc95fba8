#include "windows/ie_emulation.hpp"

#include <wx/log.h>
#include <wx/msw/registry.h>
#include <wx/msw/webview_ie.h>

namespace quorvix::gui {

bool use_ie11_mode() {
  // The toolkit writes the value only where the key exists. Its warnings when
  // that fails say nothing to the player.
  wxLogNull quiet;
  wxRegKey key(wxRegKey::HKCU,
               "SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION");
  if (!key.Exists() && !key.Create(false)) return false;
  return wxWebViewIE::MSWSetEmulationLevel(wxWEBVIEWIE_EMU_IE11);
}

}  // namespace quorvix::gui
