#pragma once
// The verification window AT56D55: shows the verification picture the server
// sent (mode 2), lets the player pick its marked regions in order with left
// clicks (a right click removes the regions under the point), and sends the
// chosen regions' corners, encoded by the game-interface library, on confirm.
//
// UI thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_ports.hpp"
#include "account/verify_blob.hpp"

namespace quorvix {

class VerifyWindow {
 public:
  explicit VerifyWindow(const AccountWindowNeeds& needs);
  ~VerifyWindow();
  VerifyWindow(const VerifyWindow&) = delete;
  VerifyWindow& operator=(const VerifyWindow&) = delete;

  bool exists() const;
  // Opens the window modally over `opener` (the window whose request the server
  // answered with the picture), which takes no input until this one closes, and
  // loads the waiting picture.
  void open(const std::string& opener);
  // Destroys the window: cancel, or the server accepted the answer.
  void close();

  // Loads verify_picture when it holds more than 1 byte (open and the 500 ms tick);
  // a shorter one changes nothing.
  void load_picture();
  void left_click(int x, int y);
  void right_click(int x, int y);
  void confirm();

  // The canvas picture shown and the marks drawn on it (region rectangles).
  const std::string& picture() const { return picture_; }
  // The image file behind the canvas's picture name (the front end decodes it);
  // nullptr for any other name.
  const std::string* picture_file(const std::string& resource) const;
  const std::vector<VerifyRegion>& regions() const { return regions_; }
  const std::vector<int>& selection() const { return selection_; }  // 1-based region numbers
  const std::vector<VerifyRegion>& marks() const { return marks_; }

 private:
  void draw_marks();
  // Copies marks_ into the canvas's model, where the front end draws them.
  void publish_marks();

  const AccountWindowNeeds needs_;
  std::string picture_;
  std::vector<VerifyRegion> regions_;
  std::vector<int> selection_;
  std::vector<VerifyRegion> marks_;
  std::string picture_name_;  // the canvas's picture while picture_ is shown
  TimerId timer_ = 0;
};

}  // namespace quorvix
