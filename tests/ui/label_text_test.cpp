#include "ui/label_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvix::ui {
namespace {

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(LabelText, DrawsOnlyWhatCanShowAndKeepsCharactersWhole) {
  const std::string hanzi = "\xC8\xC8";      // 热
  const std::string long_name(98'304, 'a');  // 96 KiB
  struct Case {
    std::string text;
    int width, height, line_height;
    size_t kept;  // bytes
  };
  const Case cases[] = {
      {std::string(10, 'a'), 100, 20, 16, 10},        // shorter than the label: all of it
      {long_name, 200, 20, 16, 402},                  // two lines (one in part) of 201 characters
      {long_name, 200, 64, 16, 1005},                 // five lines
      {long_name, 0, 0, 16, 1},                       // an empty area: one character
      {repeat(hanzi, 5000), 200, 20, 16, 804},        // 402 pairs, never a half
      {repeat("a" + hanzi, 5000), 100, 10, 16, 151},  // 101 characters: 51 "a" and 50 pairs
      {hanzi + "\xC8", 200, 20, 16, 3},               // a lone lead byte at the end counts as one
  };
  for (const Case& c : cases) {
    const std::string_view kept = label_visible_text(c.text, c.width, c.height, c.line_height);
    EXPECT_EQ(kept.size(), c.kept) << c.width << "x" << c.height;
    EXPECT_EQ(kept.data(), c.text.data());  // the start of the text
  }
}

}  // namespace
}  // namespace quorvix::ui
