#include "update/builtin_patches.hpp"

#include "base/files.hpp"
#include "base/packed.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "ui/texts.hpp"
#include "update/safe_names.hpp"
#include "update/zip_extract.hpp"

namespace quorvix {
namespace {

// Writes `bytes` to `dir` / `name` through a temporary sibling. The folder is
// created when missing; the result is checked to stay inside `root`.
bool write_inside(const std::filesystem::path& root, const std::filesystem::path& dir,
                  const std::filesystem::path& name, BytesView bytes) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  const auto file = dir / name;
  if (!stays_inside(root, file.parent_path())) return false;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(file, ec))) return false;
  return write_file_atomic(file, bytes);
}

bool has_dll_extension(const std::filesystem::path& p) {
  return iequals_ascii(path_to_utf8(p.extension()), ".dll");
}

// Removes the "*.dll" files directly inside `dir` (not in its sub-folders).
// Files that cannot be removed stay.
void remove_dlls(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored) && has_dll_extension(it->path())) std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace

bool apply_builtin_patches(BytesView client, const BuiltinPatchTarget& target, BuiltinPatchState& state,
                           BuiltinPatchReport* report, const BlockLimits& limits) {
  BuiltinPatchReport local;
  BuiltinPatchReport& rep = report ? *report : local;
  ClientBlock block = read_client_block(client, limits);
  if (!block.long_enough) return false;
  // Fewer than five parts or fewer than 26 fields: nothing changes, not even the
  // package prefix, so a broken block never leaves half-replaced settings.
  if (!block.found || !block.fields) return true;
  const ClientFields& f = *block.fields;
  state.lib_separator = Bytes(kLibRecordMark);
  state.lib_prefix = std::move(block.lib_prefix);
  state.fields = f;

  const std::filesystem::path& g = target.game_dir;
  std::error_code ec;
  std::filesystem::create_directories(g, ec);

  // Built-in patch archive: rewritten only when its size differs, extracted
  // every time. An empty range carries no archive and writes nothing.
  if (target.set_status) target.set_status(ui::text(ui::Text::update_status_builtin_patch));
  const BytesView zip_bytes = client_range(client, f.bind_zip_offset, f.bind_zip_length);
  const auto zip_file = g / "bind.zip";
  if (!zip_bytes.empty()) {
    const bool is_file = std::filesystem::is_regular_file(zip_file, ec);
    const auto size = is_file ? std::filesystem::file_size(zip_file, ec) : 0;
    if (!is_file || ec || size != static_cast<uint64_t>(f.bind_zip_length)) {
      if (write_inside(g, g, "bind.zip", zip_bytes)) rep.written.emplace_back("bind.zip");
    }
  }
  if (auto on_disk = read_file(zip_file)) {
    ZipReport z = extract_zip(*on_disk, g);
    rep.written.insert(rep.written.end(), z.written.begin(), z.written.end());
    rep.skipped.insert(rep.skipped.end(), z.skipped.begin(), z.skipped.end());
  }

  // Data file. A range that does not unpack carries no file: an existing data
  // file is not replaced by nothing.
  const Bytes data = unpack_data(client_range(client, f.data_file_offset, f.data_file_length), limits.max_unpacked);
  if (!data.empty()) {
    if (auto name = plain_name_path(f.data_file_name)) {
      if (write_inside(g, g / "data", *name, data)) rep.written.push_back(std::filesystem::path("data") / *name);
    } else {
      rep.skipped.push_back(f.data_file_name);
    }
  }

  // Plug-ins.
  const std::vector<PluginRecord> plugins =
      read_plugin_list(client_range(client, f.plugins_offset, f.plugins_length), limits);
  if (plugins.empty()) return true;
  if (!target.launcher_plugin_dir.empty()) remove_dlls(target.launcher_plugin_dir);
  for (const PluginRecord& p : plugins) {
    if (!p.well_formed) continue;
    auto name = plain_name_path(p.name);
    if (!name) {
      rep.skipped.push_back(p.name);
      continue;
    }
    if (write_inside(g, g / "PlugIn", *name, p.bytes)) rep.written.push_back(std::filesystem::path("PlugIn") / *name);
  }
  return true;
}

}  // namespace quorvix
