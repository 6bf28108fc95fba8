#pragma once
// The page-side WebCmd call and its arguments. A catalogue page calls
// WebCmd(a, b, c, d, e, f); the script below, injected into every page, joins the
// six values as texts with a unit separator (0x1F) removed from each, so the
// separator only ever stands between arguments, and posts the line to the
// native side, which splits it with parse_webcmd_message.
#include <array>
#include <optional>
#include <string_view>

#include <tl/expected.hpp>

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

// The longest argument a page may pass, in bytes of UTF-8. Names, ids and list
// addresses are far shorter; a longer one refuses the whole call.
inline constexpr size_t kWebCmdArgumentLimit = 4096;

// Why a call does nothing.
enum class WebCmdRefusal {
  argument_too_long,  // an argument beyond kWebCmdArgumentLimit
  not_gbk,            // an argument that is not UTF-8 or holds a character GBK lacks
  bad_address,        // a command address with a malformed percent escape
};

// Six arguments (UTF-8) converted to GBK, each whole: an argument that is too
// long or does not convert refuses the call, so no text is ever cut or has a
// character replaced. The length is checked before anything is converted.
tl::expected<WebCmdArgs, WebCmdRefusal> webcmd_args(const std::array<std::string_view, 6>& utf8);

// The six arguments of a posted line (UTF-8), as webcmd_args takes them. Missing
// arguments are empty; anything after a sixth separator belongs to the sixth.
tl::expected<WebCmdArgs, WebCmdRefusal> parse_webcmd_message(std::string_view utf8);

// The address form of a call: the scheme (any letter case) followed by the
// posted line, percent-encoded as encodeURIComponent does it.
inline constexpr std::string_view kWebCmdScheme = "quorvix-cmd:";

// The longest command address: six arguments at the limit and five separators,
// every byte escaped as "%XX". A longer one is refused before it is decoded.
inline constexpr size_t kWebCmdAddressLimit = kWebCmdScheme.size() + (6 * kWebCmdArgumentLimit + 5) * 3;

// nullopt when `url_utf8` is no command address (it navigates as usual);
// otherwise the call's arguments or why it is refused. A command address never
// navigates, whichever of the two it gives.
std::optional<tl::expected<WebCmdArgs, WebCmdRefusal>> parse_webcmd_address(std::string_view url_utf8);

}  // namespace quorvix::ui
