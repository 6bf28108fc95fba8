/*
 * Passes all of stdin through the 6-bit encoder or decoder and writes the result to stdout with
 * nothing added.
 */
#include "codec_cmd.hpp"

#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "account/codec.hpp"

namespace {

constexpr const char* kUsage =
    "usage: quorvix-tool codec encode6 | decode6 [--header]\n"
    "  encode6             read raw bytes on stdin, print their 6-bit text (no newline)\n"
    "  decode6 [--header]  read text on stdin (all of it, a final newline included) and\n"
    "                      write the decoded bytes; --header copies characters below \"<\"\n"
    "                      unchanged, as the launcher does for a reply header\n";

// Stream buffer iterators take characters without skipping whitespace, so spaces and line breaks
// reach the codec. The string carries its length, so zero bytes are kept too.
std::string read_stdin() {
  std::cin >> std::noskipws;
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

}  // namespace

int run_codec_command(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
  }
  const std::string op = argc >= 2 ? argv[1] : "";
  // The argument count must match exactly, so a surplus argument falls through to the usage text
  // and exit code 2.
  if (op == "encode6" && argc == 2) {
    std::cout << quorvix::encode_6bit(read_stdin()) << std::flush;
    return 0;
  }
  if (op == "decode6" && (argc == 2 || (argc == 3 && std::strcmp(argv[2], "--header") == 0))) {
    const std::string text = read_stdin();
    // The condition above lets a count of 3 through just for --header, so the count alone picks
    // the decoder.
    std::cout << (argc == 3 ? quorvix::decode_6bit_header(text) : quorvix::decode_6bit(text)) << std::flush;
    return 0;
  }
  std::cerr << kUsage;
  return 2;
}
