#include "ui/label_text.hpp"

#include <algorithm>
#include <cstdint>

#include "base/gbk.hpp"

namespace quorvix::ui {

int label_visible_lines(int height, int line_height) {
  if (height <= 0 || line_height <= 0) return 1;
  return height / line_height + 1;
}

std::string_view label_visible_text(std::string_view gbk, int width, int height, int line_height) {
  const int64_t per_line = static_cast<int64_t>(std::max(width, 0)) + 1;
  const int64_t most = per_line * label_visible_lines(height, line_height);
  int64_t count = 0;
  size_t i = 0;
  while (i < gbk.size() && count < most) {
    i += is_gbk_lead(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() ? 2 : 1;
    ++count;
  }
  return gbk.substr(0, i);
}

}  // namespace quorvix::ui
