#pragma once
// What a label draws of its text. A text may be far longer than any label shows
// (a game name from the catalogue or a page); measuring and drawing all of it on
// every repaint would hold the UI thread for minutes. A label draws only the part
// that can show in its area.
#include <string_view>

namespace quorvix::ui {

// The start of `gbk` that can show in an area `width` × `height` pixels whose
// lines are `line_height` pixels high: no character is narrower than one pixel,
// so a line shows at most width + 1 characters (the last one in part), and at
// most height / line_height + 1 lines show (one at least). Characters are kept
// whole: a GBK pair is never split. The text itself when it is shorter.
std::string_view label_visible_text(std::string_view gbk, int width, int height, int line_height);

// The number of lines an area `height` pixels high shows in part or whole, one at
// least (the same count label_visible_text allows for).
int label_visible_lines(int height, int line_height);

}  // namespace quorvix::ui
