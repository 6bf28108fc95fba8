#pragma once
// Ed25519 signatures of launcher copies. The operator signs a copy with a private
// key; the launcher carries the public key (32 bytes as 64 hexadecimal digits in
// the update settings) and installs a downloaded copy only when its detached
// signature (the copy's address + ".sig") verifies. A ".sig" file holds the 64
// signature bytes, raw or as 128 hexadecimal digits (blanks around them allowed).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/bytes.hpp"

namespace quorvix {

inline constexpr size_t kEd25519KeyLength = 32;
inline constexpr size_t kEd25519SignatureLength = 64;

enum class SignatureError {
  bad_public_key,      // the configured key is not 32 bytes
  bad_signature_file,  // not 64 bytes or 128 hexadecimal digits
  unreadable_file,     // the downloaded copy cannot be read
  mismatch,            // the signature does not belong to these bytes and key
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

// The signature bytes of a ".sig" file's content, or nullopt.
std::optional<Bytes> parse_signature_file(BytesView content);

tl::expected<void, SignatureError> verify_signature(BytesView public_key, BytesView message, BytesView signature);

// The check the update worker runs before installing a downloaded launcher copy:
// `file` is the downloaded copy, `signature_file` the content fetched from its
// address + ".sig", `public_key` the update settings' key (32 bytes; an empty
// key means signing is off and the caller does not ask). Any thread.
tl::expected<void, SignatureError> verify_update_signature(const std::filesystem::path& file, BytesView signature_file,
                                                           BytesView public_key);

}  // namespace quorvix
