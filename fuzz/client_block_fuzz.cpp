// A game client's data block and the names taken from it come from a downloaded
// file. Whatever the bytes, the reader stays inside them, its unpacked sizes stay
// within the limit, and a name it accepts cannot lead out of its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/builtin_patches.hpp"
#include "update/safe_names.hpp"

namespace {

constexpr size_t kLimit = 8u << 20;

void check_inside(const std::filesystem::path& p) {
  if (p.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) std::abort();
  for (const auto& step : p)
    if (step == ".." || step == "." || step.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const quorvix::BlockLimits limits{kLimit};
  const quorvix::ClientBlock block = quorvix::read_client_block(in, limits);
  if (block.long_enough != (quorvix::client_data_end(in) > 8)) std::abort();
  if (block.found) {
    if (block.parts.size() < 5) std::abort();
    const std::string_view r = quorvix::kLibRecordMark;
    if (block.lib_prefix.size() < 2 * r.size() || block.lib_prefix.substr(block.lib_prefix.size() - r.size()) != r)
      std::abort();
  }
  if (block.fields) {
    const auto& f = *block.fields;
    if (f.all.size() < quorvix::kClientFieldCount) std::abort();
    for (auto [off, len] : {std::pair{f.bind_zip_offset, f.bind_zip_length},
                            {f.plugins_offset, f.plugins_length},
                            {f.data_file_offset, f.data_file_length}}) {
      const std::string_view range = quorvix::client_range(in, off, len);
      if (!range.empty() && (range.data() < in.data() || range.data() + range.size() > in.data() + in.size()))
        std::abort();
    }
    for (const auto& p :
         quorvix::read_plugin_list(quorvix::client_range(in, f.plugins_offset, f.plugins_length), limits)) {
      if (p.name.size() + p.bytes.size() > kLimit) std::abort();
      if (auto name = quorvix::plain_name_path(p.name)) check_inside(*name);
    }
    if (auto name = quorvix::plain_name_path(f.data_file_name)) check_inside(*name);
  }
  // The raw bytes as a ZIP entry name, in both encodings.
  for (bool utf8 : {false, true})
    if (auto rel = quorvix::relative_entry_path(in.substr(0, 512), utf8)) check_inside(*rel);
  return 0;
}
