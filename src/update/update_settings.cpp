#include "update/update_settings.hpp"

namespace quorvix {

UpdateSettings default_update_settings() {
  UpdateSettings s;
  s.update_host = "update.quorvix.example";
  return s;
}

tl::expected<UpdateSettings, std::string> read_update_settings(SettingsDocument& doc) {
  UpdateSettings s = default_update_settings();
  doc.text("update_host", s.update_host);
  doc.integer("update_http_port", 0, 65535, s.update_http_port);
  doc.contains("rpc_secret");  // no longer used; accepted so older files still load
  doc.hex_bytes("update_public_key", s.update_public_key);
  doc.text("engine_program", s.engine_program);
  doc.integer("engine_stall_seconds", 1, 3600, s.engine_stall_seconds);
  doc.boolean("allow_launcher_downgrade", s.allow_launcher_downgrade);
  doc.integer("launcher_start_check_seconds", 0, 60, s.launcher_start_check_seconds);
  doc.integer("zip_max_entries", 1, 1 << 24, s.archive_limits.max_entries);
  doc.integer("zip_max_unpacked", 1, int64_t{1} << 50, s.archive_limits.max_total_bytes);
  doc.integer("block_max_unpacked", 1, int64_t{1} << 31, s.block_limits.max_unpacked);
  doc.integer("block_max_plugins", 1, 1 << 20, s.block_limits.max_plugins);
  doc.integer("unpack_max_ratio", 0, 1 << 20, s.archive_limits.max_ratio);
  if (auto r = doc.status(); !r) return tl::unexpected(r.error());
  // One ratio for both; the block's archive is a patch archive like any other.
  s.block_limits.max_ratio = s.archive_limits.max_ratio;
  s.block_limits.archive = s.archive_limits;
  if (!s.update_public_key.empty() && s.update_public_key.size() != 32)
    return tl::unexpected(std::string("update_public_key: 64 hexadecimal digits (32 bytes) or empty"));
  return s;
}

}  // namespace quorvix
