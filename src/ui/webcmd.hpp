#pragma once
// The page-side WebCmd call and its arguments. A page calls
// WebCmd(a, b, c, d, e, f); the script below joins the six values as texts with
// a unit separator (0x1F) removed from each, so the separator only ever stands
// between arguments, percent-encodes the line and navigates a hidden frame to
// the command address (kWebCmdScheme + the line). Every browser backend reports
// that navigation to the front end, which vetoes it and hands the address to
// route_navigation; no backend needs script message handlers.
//
// Where the script comes from: the generated catalogue pages carry it in their
// template, so it exists before any page script runs. For the operator's own
// pages (web mode) the front end injects it: as a user script at document
// start where the backend has user scripts (WebKit, Edge), otherwise (IE) with
// RunScript from the document-ready event; there a page script that calls
// WebCmd while the page is still loading finds no function yet.
#include <array>
#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include "ui/events.hpp"

namespace quorvix::ui {

// ES3 (IE in any emulation mode runs it). Each call becomes one hidden iframe;
// the calls queue and go out one at a time, so two calls in one script turn
// both arrive, in order (a second navigation of one frame would cancel the
// first). A frame is removed once its navigation has had time to be reported
// (WebKit reports it at once; the pause is a margin for the other backends).
// A value that cannot be encoded (a lone surrogate) drops the call, as the
// native side would refuse it. IE navigates to no address beyond 2,083
// characters, so there a call must encode within that (names and addresses of
// ordinary length do; kWebCmdArgumentLimit is not reachable).
inline constexpr const char* kWebCmdScript =
    "(function () {"
    "  var queue = [], busy = false;"
    "  function text(x) {"
    "    return (x === undefined || x === null) ? '' : String(x).split('\\x1f').join('');"
    "  }"
    "  function next() {"
    "    var root = document.body || document.documentElement;"
    "    if (busy || !queue.length || !root) return;"
    "    busy = true;"
    "    var frame = document.createElement('iframe');"
    "    frame.style.display = 'none';"
    "    frame.src = queue.shift();"
    "    root.appendChild(frame);"
    "    setTimeout(function () {"
    "      if (frame.parentNode) frame.parentNode.removeChild(frame);"
    "      busy = false;"
    "      next();"
    "    }, 50);"
    "  }"
    "  window.WebCmd = function (a, b, c, d, e, f) {"
    "    var v = [a, b, c, d, e, f], line = '', i;"
    "    try {"
    "      for (i = 0; i < 6; i++) line += (i ? '%1F' : '') + encodeURIComponent(text(v[i]));"
    "    } catch (err) {"
    "      return;"
    "    }"
    "    queue.push('quorvix-cmd:' + line);"
    "    next();"
    "  };"
    "})();";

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

// The six arguments of a joined line (UTF-8), as webcmd_args takes them. Missing
// arguments are empty; anything after a sixth separator belongs to the sixth.
tl::expected<WebCmdArgs, WebCmdRefusal> parse_webcmd_message(std::string_view utf8);

// The address form of a call: the scheme (any letter case) followed by the
// joined line, percent-encoded as encodeURIComponent does it.
inline constexpr std::string_view kWebCmdScheme = "quorvix-cmd:";

// The longest command address: six arguments at the limit and five separators,
// every byte escaped as "%XX". A longer one is refused before it is decoded.
inline constexpr size_t kWebCmdAddressLimit = kWebCmdScheme.size() + (6 * kWebCmdArgumentLimit + 5) * 3;

// nullopt when `url_utf8` is no command address (it navigates as usual);
// otherwise the call's arguments or why it is refused. A command address never
// navigates, whichever of the two it gives.
std::optional<tl::expected<WebCmdArgs, WebCmdRefusal>> parse_webcmd_address(std::string_view url_utf8);

// The browser control's navigating event (and its new-window request), as every
// front end hands it on. A command address is a call, or a refused one, and
// never navigates nor reaches before_navigate (it would take the launcher's
// pending navigation mark); any other address is before_navigate's decision.
// True: the navigation may go ahead.
bool route_navigation(const EventBus& bus, std::string_view url_utf8);

static_assert(std::string_view(kWebCmdScript).find(kWebCmdScheme) != std::string_view::npos,
              "the page script navigates to the command address");

}  // namespace quorvix::ui
