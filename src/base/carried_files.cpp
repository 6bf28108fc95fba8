#include "base/carried_files.hpp"

#include <algorithm>

#include "base/cipher.hpp"
#include "base/packed.hpp"

namespace quorvix {

std::string unpack_embedded_file(std::string_view stored, std::string_view key) {
  return unpack_data(rc4(key, stored));
}

std::string pack_embedded_file(std::string_view plain, std::string_view key) {
  return rc4(key, pack_data(plain));
}

std::optional<CarriedForm> carried_form(std::string_view name) {
  if (name == "progress.bmp") return CarriedForm::plain;
  if (name == "D3DX81ab.dll" || name == "Client.dat") return CarriedForm::packed;
  return std::nullopt;
}

const std::vector<std::string>& carried_file_names() {
  static const std::vector<std::string> names = {"progress.bmp", "D3DX81ab.dll", "Client.dat"};
  return names;
}

CarriedFiles::CarriedFiles(std::vector<CarriedFile> files, std::string embed_key)
    : files_(std::make_shared<const std::vector<CarriedFile>>(std::move(files))), key_(std::move(embed_key)) {}

bool CarriedFiles::carries(std::string_view name) const {
  return files_ && std::any_of(files_->begin(), files_->end(), [name](const CarriedFile& f) { return f.name == name; });
}

std::optional<std::string> CarriedFiles::bytes(std::string_view name) const {
  if (!files_) return std::nullopt;
  for (const CarriedFile& f : *files_) {
    if (f.name != name) continue;
    if (f.form == CarriedForm::plain) return f.stored;
    return unpack_embedded_file(f.stored, key_);
  }
  return std::nullopt;
}

}  // namespace quorvix
