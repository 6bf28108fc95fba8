// overlay_picture IN.ppm OUT.ppm: writes the overlay picture (blurred through a
// quarter-size picture and darkened) of a binary PPM (P6, maxval 255). A small
// command for comparing whole runs with other image tools.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "ui/overlay.hpp"

namespace {

// Reads the next header number, skipping white space and comments.
bool header_number(const std::string& s, size_t& pos, int& value) {
  // Loops because white space and comments may alternate: after a comment, its line break is
  // skipped as white space and another comment may follow.
  for (;;) {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    if (pos < s.size() && s[pos] == '#') {
      while (pos < s.size() && s[pos] != '\n') ++pos;
      continue;
    }
    break;
  }
  if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos]))) return false;
  long v = 0;
  // The bound stops the loop once v reaches 1,000,000, so v is at most 9,999,999 and the cast to
  // int cannot overflow.
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && v < 1'000'000)
    v = v * 10 + (s[pos++] - '0');
  value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: overlay_picture IN.ppm OUT.ppm\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  // Opening at the end makes tellg the file size. For a file that did not open the size is 0 and
  // the read below fails.
  std::string data(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) {
    std::cerr << "overlay_picture: cannot read " << argv[1] << "\n";
    return 1;
  }
  size_t pos = 2;
  int w = 0, h = 0, maxval = 0;
  // The "P6" test comes first, so offset 2 is used only when those two bytes exist. The last test
  // on pos leaves a byte to step over, so data.size() - pos below cannot wrap round.
  if (data.compare(0, 2, "P6") != 0 || !header_number(data, pos, w) || !header_number(data, pos, h) ||
      !header_number(data, pos, maxval) || maxval != 255 || w <= 0 || h <= 0 || pos >= data.size()) {
    std::cerr << "overlay_picture: not a binary PPM with maxval 255\n";
    return 1;
  }
  ++pos;  // the single white space before the pixels
  const size_t pixels = static_cast<size_t>(w) * h;
  // Checked before the picture is allocated, so a header with huge sizes and little data ends
  // here. A 2 x 2 picture needs 12 bytes; extra bytes after them are ignored.
  if (data.size() - pos < pixels * 3) {
    std::cerr << "overlay_picture: pixel data too short\n";
    return 1;
  }
  quorvix::ui::Image shot{w, h, std::vector<uint8_t>(pixels * 4)};
  const auto* src = reinterpret_cast<const uint8_t*>(data.data() + pos);
  for (size_t i = 0; i < pixels; ++i) {
    shot.rgba[i * 4] = src[i * 3];
    shot.rgba[i * 4 + 1] = src[i * 3 + 1];
    shot.rgba[i * 4 + 2] = src[i * 3 + 2];
    // PPM has no alpha, so each pixel is made opaque.
    shot.rgba[i * 4 + 3] = 255;
  }
  const quorvix::ui::Image pic = quorvix::ui::make_overlay_picture(shot);
  std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  const size_t head = out.size();
  out.resize(head + pixels * 3);
  // Reads pic with the input's pixel count, so make_overlay_picture must return a picture of the
  // same size.
  for (size_t i = 0; i < pixels; ++i) {
    out[head + i * 3] = static_cast<char>(pic.rgba[i * 4]);
    out[head + i * 3 + 1] = static_cast<char>(pic.rgba[i * 4 + 1]);
    out[head + i * 3 + 2] = static_cast<char>(pic.rgba[i * 4 + 2]);
  }
  std::ofstream o(argv[2], std::ios::binary);
  if (!o.write(out.data(), static_cast<std::streamsize>(out.size()))) {
    std::cerr << "overlay_picture: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
