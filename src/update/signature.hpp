#pragma once
// Ed25519 signatures of launcher copies. The operator signs a copy with a private
// key; the launcher carries the public key (32 bytes as 64 hexadecimal digits in
// the update settings) and installs a downloaded copy only when its detached
// signature (the copy's address + ".sig") verifies.
//
// The signature covers a statement that names the copy's version, so that an
// older copy, however well signed, cannot pass for a newer one:
//   "quorvix-launcher-v1\n" + version + "\n" + SHA-256 of the copy (64 lower-case
//   hex digits) + "\n"
// and the ".sig" file carries the version with it, as text lines:
//   quorvix-launcher-v1
//   version <version>
//   signature <128 hexadecimal digits>
// A version is one to four whole numbers joined by dots ("1", "0.3.12"),
// compared part by part (a missing part is 0). The older form of the file (the 64
// signature bytes over the copy itself, raw or as 128 hexadecimal digits) is
// still recognised, but it says nothing of the version and is refused.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/bytes.hpp"

namespace quorvix {

inline constexpr size_t kEd25519KeyLength = 32;
inline constexpr size_t kEd25519SignatureLength = 64;
// A ".sig" file is a few lines; anything longer is not one.
inline constexpr size_t kSignatureFileLimit = 4096;

enum class SignatureError {
  bad_public_key,      // the configured key is not 32 bytes
  bad_signature_file,  // neither form of a signature file
  unversioned,         // the older form: no version, so it cannot rule out a downgrade
  bad_version,         // the version is not one to four dotted whole numbers
  unreadable_file,     // the downloaded copy cannot be read
  mismatch,            // the signature does not belong to these bytes, version and key
};

// A short English description for operators and logs.
std::string describe(SignatureError e);

// Exactly 2 * `length` hexadecimal digits (either case), blanks around allowed.
std::optional<Bytes> parse_hex_key(std::string_view hex, size_t length = kEd25519KeyLength);

struct SigningKeys {
  Bytes private_key;  // 32 bytes
  Bytes public_key;   // 32 bytes
};
// A new key pair from the system's random source.
SigningKeys generate_signing_keys();
Bytes public_key_of(BytesView private_key);
// The 64-byte signature of `message`. `private_key` must be 32 bytes.
Bytes sign_message(BytesView private_key, BytesView message);
tl::expected<void, SignatureError> verify_signature(BytesView public_key, BytesView message, BytesView signature);

struct LauncherVersion {
  std::array<uint32_t, 4> parts{};
  bool operator==(const LauncherVersion&) const = default;
  bool operator<(const LauncherVersion& o) const { return parts < o.parts; }
};
std::optional<LauncherVersion> parse_launcher_version(std::string_view text);
// The version of this build (the project's version).
std::string_view launcher_build_version();

// What a launcher copy's signature covers.
Bytes launcher_statement(std::string_view version, BytesView copy);
// The content of the ".sig" file of `copy` as version `version` (which must
// parse). `private_key` must be 32 bytes.
std::string sign_launcher_copy(BytesView private_key, std::string_view version, BytesView copy);

struct VersionedSignature {
  std::string version;
  Bytes signature;  // 64 bytes
};
// The version and signature of a ".sig" file's content in the current form.
tl::expected<VersionedSignature, SignatureError> parse_signature_file(BytesView content);

// The check of a downloaded launcher copy: `copy` its bytes, `signature_file`
// the content fetched from its address + ".sig", `public_key` the update
// settings' key (32 bytes; an empty key means signing is off and the caller
// does not ask). The signed version on success. Any thread.
tl::expected<std::string, SignatureError> verify_launcher_copy(BytesView copy, BytesView signature_file,
                                                               BytesView public_key);
// The same for a copy on disk.
tl::expected<std::string, SignatureError> verify_update_signature(const std::filesystem::path& file,
                                                                  BytesView signature_file, BytesView public_key);

}  // namespace quorvix
