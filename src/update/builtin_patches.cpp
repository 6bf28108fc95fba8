#include "update/builtin_patches.hpp"

#include <map>

#include "base/files.hpp"
#include "base/packed.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "ui/texts.hpp"
#include "update/safe_names.hpp"
#include "update/staging.hpp"
#include "update/zip_extract.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

bool has_dll_extension(const fs::path& p) {
  return iequals_ascii(path_to_utf8(p.extension()), ".dll");
}

// Removes the "*.dll" files directly inside `dir` (not in its sub-folders).
// Files that cannot be removed stay.
void remove_dlls(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored) && has_dll_extension(it->path())) fs::remove(it->path(), ignored);
  }
}

// True when `file` is a regular file holding exactly `bytes`.
bool holds(const fs::path& file, BytesView bytes) {
  std::error_code ec;
  const auto st = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(st) || fs::file_size(file, ec) != bytes.size() || ec) return false;
  const std::optional<std::string> now = read_file(file);
  return now && *now == bytes;
}

// Files of the block on their way to the game folder: each is staged unless
// the file there already holds its bytes (a client checked at every launch
// rewrites nothing), then all are placed together. A name given twice keeps
// its last bytes, as writing one after the other would.
class Batch {
 public:
  void add(fs::path rel, BytesView bytes) {
    auto [it, fresh] = index_.try_emplace(rel, files_.size());
    if (fresh)
      files_.push_back({std::move(rel), bytes, {}});
    else
      files_[it->second].bytes = bytes;
  }
  // Stages what differs from the disk; false when the staging folder cannot be made.
  bool stage(StagingFolder& staging) {
    for (File& f : files_) {
      if (holds(staging.root() / f.rel, f.bytes)) continue;
      if (!staging.open()) return false;
      if (auto staged = staging.write(f.bytes)) f.staged = std::move(*staged);
    }
    return true;
  }
  // Places the staged files whose path starts with `under` (all for empty).
  void place(StagingFolder& staging, const fs::path& under, std::vector<fs::path>& written) {
    for (File& f : files_) {
      if (f.staged.empty() || (!under.empty() && *f.rel.begin() != under)) continue;
      if (staging.place(f.staged, staging.root() / f.rel)) written.push_back(f.rel);
      f.staged.clear();
    }
  }

 private:
  struct File {
    fs::path rel;
    BytesView bytes;
    fs::path staged;
  };
  std::vector<File> files_;
  std::map<fs::path, size_t> index_;
};

// An archive over a limit refuses the block; one that cannot be read or
// written is passed over like any file that cannot be written.
bool is_limit(ZipFault f) {
  return f == ZipFault::too_many_entries || f == ZipFault::too_large;
}

}  // namespace

bool apply_builtin_patches(BytesView client, const BuiltinPatchTarget& target, BuiltinPatchState& state,
                           BuiltinPatchReport* report, const BlockLimits& limits) {
  BuiltinPatchReport local;
  BuiltinPatchReport& rep = report ? *report : local;
  ClientBlock block = read_client_block(client, limits);
  if (!block.long_enough) {
    rep.result = PatchResult::too_short;
    return false;
  }
  // Fewer than five parts or fewer than 26 fields: nothing changes, not even the
  // package prefix, so a broken block never leaves half-replaced settings.
  if (block.too_large || !block.found || !block.fields) {
    rep.result = block.too_large ? PatchResult::too_large : PatchResult::no_block;
    return true;
  }
  const ClientFields& f = *block.fields;

  // Every piece is unpacked and checked against the block's allowance before
  // anything is written. The allowance is shared: pieces that point at the same
  // bytes cannot each claim the ratio's floor.
  const BytesView data_range = client_range(client, f.data_file_offset, f.data_file_length);
  const BytesView plugin_range = client_range(client, f.plugins_offset, f.plugins_length);
  const size_t allowance = unpack_allowance(limits, uint64_t{block.stored} + data_range.size() + plugin_range.size());
  size_t left = allowance - std::min(allowance, block.unpacked);
  auto data = unpack_data_checked(data_range, left);
  if (!data && data.error() == UnpackError::too_large) {
    rep.result = PatchResult::too_large;
    return true;
  }
  if (data) left -= data->size();
  PluginList plugins = read_plugins(plugin_range, left, limits.max_plugins);
  if (plugins.refused != PatchResult::applied) {
    rep.result = plugins.refused;
    return true;
  }

  const fs::path& g = target.game_dir;
  StagingFolder staging(g);
  if (target.set_status) target.set_status(ui::text(ui::Text::update_status_builtin_patch));

  // Built-in patch archive: rewritten only when its size differs, extracted
  // every time. An empty range carries no archive and writes nothing. The
  // archive that is extracted (the client's, or the one on disk) is inflated
  // into the staging folder first.
  const BytesView zip_bytes = client_range(client, f.bind_zip_offset, f.bind_zip_length);
  const fs::path zip_file = g / "bind.zip";
  std::error_code ec;
  const bool is_file = fs::is_regular_file(zip_file, ec);
  const bool rewrite_zip =
      !zip_bytes.empty() && (!is_file || fs::file_size(zip_file, ec) != static_cast<uint64_t>(f.bind_zip_length) || ec);
  std::optional<std::string> on_disk;
  if (!rewrite_zip && is_file) on_disk = read_file(zip_file);
  StagedZip zip;
  if (rewrite_zip || on_disk) {
    zip = stage_zip(rewrite_zip ? zip_bytes : BytesView(*on_disk), staging, limits.archive);
    rep.archive = zip.report.fault;
    if (is_limit(zip.report.fault)) {
      staging.abandon();
      rep.result = PatchResult::archive_refused;
      return true;
    }
  }

  // From here on the block is applied.
  state.lib_separator = Bytes(kLibRecordMark);
  state.lib_prefix = std::move(block.lib_prefix);
  state.fields = f;
  rep.result = PatchResult::applied;
  if (!staging.open()) {
    rep.result = PatchResult::write_failed;
    return true;
  }
  // Everything is staged first, so the files reach the disk together.
  Batch files;
  if (rewrite_zip) files.add("bind.zip", zip_bytes);
  // Data file. A range that does not unpack carries no file: an existing data
  // file is not replaced by nothing.
  if (data && !data->empty()) {
    if (auto name = plain_name_path(f.data_file_name))
      files.add(fs::path("data") / *name, *data);
    else
      rep.skipped.push_back(f.data_file_name);
  }
  for (const PluginRecord& p : plugins.records) {
    if (!p.well_formed) continue;
    if (auto name = plain_name_path(p.name))
      files.add(fs::path("PlugIn") / *name, p.bytes);
    else
      rep.skipped.push_back(p.name);
  }
  files.stage(staging);

  files.place(staging, "bind.zip", rep.written);
  if (zip.report.fault == ZipFault::none && (rewrite_zip || on_disk)) {
    place_staged_zip(zip, staging);
    rep.written.insert(rep.written.end(), zip.report.written.begin(), zip.report.written.end());
  }
  rep.skipped.insert(rep.skipped.end(), zip.report.skipped.begin(), zip.report.skipped.end());
  files.place(staging, "data", rep.written);
  // Plug-ins, after the launcher's own are cleared.
  if (plugins.records.empty()) return true;
  if (!target.launcher_plugin_dir.empty()) remove_dlls(target.launcher_plugin_dir);
  files.place(staging, "PlugIn", rep.written);
  return true;
}

}  // namespace quorvix
