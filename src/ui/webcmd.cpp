/*
 * Cuts a posted line into GBK arguments, giving the last one the whole remainder.
 */
#include "ui/webcmd.hpp"

#include "base/gbk.hpp"

namespace quorvix::ui {

WebCmdArgs parse_webcmd_message(std::string_view msg) {
  WebCmdArgs args;
  size_t start = 0;
  for (size_t i = 0; i < args.size() && start <= msg.size(); ++i) {
    const size_t end = i + 1 == args.size() ? std::string_view::npos : msg.find('\x1f', start);
    args[i] = utf8_to_gbk(msg.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // One past the end stops the loop, leaving later arguments empty.
    start = end == std::string_view::npos ? msg.size() + 1 : end + 1;
  }
  return args;
}

}  // namespace quorvix::ui
