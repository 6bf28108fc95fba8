/*
 * Writes the built-in pictures into a folder and counts the successes; one failed write does not
 * stop the others.
 */
#include "catalogue/list_images.hpp"

#include <system_error>

#include "base/files.hpp"

namespace quorvix {

int write_list_images(const std::filesystem::path& html_dir) {
  std::error_code ec;
  std::filesystem::create_directories(html_dir, ec);
  int written = 0;
  for (const ListImage& image : list_images())
    if (write_file_atomic(html_dir / std::string(image.name), image.bytes)) ++written;
  return written;
}

}  // namespace quorvix
