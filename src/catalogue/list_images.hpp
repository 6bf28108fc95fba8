#pragma once
// The pictures the generated catalogue pages use, carried inside the program
// and written into the launcher's "html" folder at start-up.
#include <filesystem>
#include <string_view>
#include <vector>

namespace quorvix {

struct ListImage {
  std::string_view name;   // file name in the html folder
  std::string_view bytes;  // the picture as stored
};

// The eleven list pictures, by file name.
const std::vector<ListImage>& list_images();

// Writes every list picture into `html_dir` (created when missing), each through
// a temporary name. Returns how many were written. Any thread.
int write_list_images(const std::filesystem::path& html_dir);

}  // namespace quorvix
