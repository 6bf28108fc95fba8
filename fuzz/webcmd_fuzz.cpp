// WebCmd lines are posted by catalogue pages. Any line splits into six GBK
// arguments; and six texts joined as the page's script joins them (the
// separator taken out of each) split back into the same six.
// Input: up to six texts separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/gbk.hpp"
#include "ui/webcmd.hpp"

namespace {

void check_gbk(const quorvix::ui::WebCmdArgs& args) {
  for (const std::string& a : args)
    if (!quorvix::try_gbk_to_utf8(a)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  check_gbk(quorvix::ui::parse_webcmd_message(in));

  quorvix::ui::WebCmdArgs texts;
  size_t start = 0;
  for (size_t i = 0; i < texts.size() && start <= in.size(); ++i) {
    const size_t nul = in.find('\0', start);
    const size_t end = nul == std::string_view::npos ? in.size() : nul;
    for (char c : in.substr(start, end - start))
      if (c != '\x1f') texts[i].push_back(c);
    start = end + 1;
  }
  std::string line;
  for (size_t i = 0; i < texts.size(); ++i) line += (i ? "\x1f" : "") + texts[i];
  const quorvix::ui::WebCmdArgs args = quorvix::ui::parse_webcmd_message(line);
  for (size_t i = 0; i < texts.size(); ++i)
    if (args[i] != quorvix::utf8_to_gbk(texts[i])) std::abort();
  check_gbk(args);
  return 0;
}
