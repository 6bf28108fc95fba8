#pragma once
// The verification window AT56D55: shows the verification picture the server
// sent (mode 2), lets the player pick its marked regions in order with left
// clicks (a right click removes the regions under the point), and sends the
// chosen regions' corners, encoded by the game-interface library, on confirm.
//
// The picture blob is read from its end: the last 4 bytes are the region count
// N (signed 32-bit LE), before them N regions of four signed 32-bit LE values
// (left, top, right, bottom), and the picture file is everything before. A
// count below 0, or one whose regions do not fit in the blob, refuses the
// whole blob; nothing is ever read outside it.
//
// UI thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_context.hpp"

namespace quorvix {

struct VerifyRegion {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool contains(int x, int y) const { return left < x && x < right && top < y && y < bottom; }
  bool operator==(const VerifyRegion&) const = default;
};

struct VerifyBlob {
  std::string picture;  // the image file's bytes
  std::vector<VerifyRegion> regions;
};

// None when the blob is 4 bytes or less or its count lies.
std::optional<VerifyBlob> parse_verify_blob(std::string_view blob);

// The pixel size of an image file held in memory; none when it cannot be read.
// The front end's decoder is the real one; this reads the header of PNG, BMP,
// GIF and JPEG files, enough to lay out the window.
std::optional<std::pair<int, int>> image_size(std::string_view file);

class VerifyWindow {
 public:
  explicit VerifyWindow(AccountContext& ctx);
  ~VerifyWindow();
  VerifyWindow(const VerifyWindow&) = delete;
  VerifyWindow& operator=(const VerifyWindow&) = delete;

  bool exists() const;
  // Opens the window (modal) and loads the waiting picture.
  void open();
  // Destroys the window: cancel, or the server accepted the answer.
  void close();

  // Loads verify_picture when it holds more than 1 byte (open and the 500 ms tick).
  void load_picture();
  void left_click(int x, int y);
  void right_click(int x, int y);
  void confirm();

  // The canvas picture shown and the marks drawn on it (region rectangles).
  const std::string& picture() const { return picture_; }
  const std::vector<VerifyRegion>& regions() const { return regions_; }
  const std::vector<int>& selection() const { return selection_; }  // 1-based region numbers
  const std::vector<VerifyRegion>& marks() const { return marks_; }

 private:
  void draw_marks();

  AccountContext& ctx_;
  std::string picture_;
  std::vector<VerifyRegion> regions_;
  std::vector<int> selection_;
  std::vector<VerifyRegion> marks_;
  TimerId timer_ = 0;
};

}  // namespace quorvix
