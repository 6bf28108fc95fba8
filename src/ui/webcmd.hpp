#pragma once
// The page-side WebCmd call and its arguments. A catalogue page calls
// WebCmd(a, b, c, d, e, f); the script below, injected into every page, joins the
// six values as texts with a unit separator (0x1F) removed from each, so the
// separator only ever stands between arguments, and posts the line to the
// native side, which splits it with parse_webcmd_message.
#include <string_view>

#include "ui/events.hpp"

namespace quorvix::ui {

// The name of the script message handler the page posts to.
inline constexpr const char* kWebCmdBridge = "quorvix";

inline constexpr const char* kWebCmdScript =
    "window.WebCmd = function(a, b, c, d, e, f) {"
    "  var args = [a, b, c, d, e, f].map(function (x) {"
    "    return (x === undefined || x === null) ? '' : String(x).split('\\x1f').join('');"
    "  });"
    "  window.webkit.messageHandlers.quorvix.postMessage(args.join('\\x1f'));"
    "};";

// The six arguments of a posted line (UTF-8), converted to GBK. Missing
// arguments are empty; anything after a sixth separator belongs to the sixth.
WebCmdArgs parse_webcmd_message(std::string_view utf8);

}  // namespace quorvix::ui
