/*
 * Creates and checks Ed25519 signatures through Nettle. A check turns the signature file's content
 * into 64 raw bytes, reads the whole copy into memory and verifies the one against the other.
 * Lengths are tested before Nettle is called, because it receives bare pointers for keys and
 * signatures and reads fixed sizes from them.
 */
#include "update/signature.hpp"

#include <nettle/eddsa.h>

#include <random>

#include "base/files.hpp"
#include "base/text.hpp"

namespace quorvix {

std::string describe(SignatureError e) {
  switch (e) {
    case SignatureError::bad_public_key:
      return "the update public key is not 32 bytes (64 hexadecimal digits)";
    case SignatureError::bad_signature_file:
      return "the signature file holds no Ed25519 signature";
    case SignatureError::unreadable_file:
      return "the downloaded file cannot be read";
    case SignatureError::mismatch:
      return "the signature does not match the file";
  }
  // Reached only by a value outside the enumeration; without a default case the compiler can warn
  // about an enumerator that has no text.
  return "unknown signature error";
}

std::optional<Bytes> parse_hex_key(std::string_view hex, size_t length) {
  hex = trim_ascii(hex);
  Bytes out;
  // For a 32-byte key exactly 64 digits must remain after trimming; the size test comes first, so
  // shorter or longer text is not decoded.
  if (hex.size() != 2 * length || !from_hex(hex, out)) return std::nullopt;
  return out;
}

SigningKeys generate_signing_keys() {
  // libstdc++ reads the operating system's random source here (getrandom or
  // /dev/urandom on Linux, the system generator on Windows).
  std::random_device rd;
  SigningKeys k;
  k.private_key.resize(kEd25519KeyLength);
  // Each draw fills four bytes, lowest first: 0x11223344 gives 44 33 22 11. Eight draws make the
  // 32 bytes, so the key length must stay a multiple of four.
  for (size_t i = 0; i < kEd25519KeyLength; i += 4) {
    const unsigned v = rd();
    for (size_t j = 0; j < 4; ++j) k.private_key[i + j] = static_cast<char>((v >> (8 * j)) & 0xFF);
  }
  k.public_key = public_key_of(k.private_key);
  return k;
}

// The private key must hold 32 bytes, since only its pointer is passed on.
Bytes public_key_of(BytesView private_key) {
  Bytes pub(kEd25519KeyLength, '\0');
  ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(pub.data()), ubytes(private_key));
  return pub;
}

Bytes sign_message(BytesView private_key, BytesView message) {
  // Nettle signs with both halves of the pair; deriving the public one here rules out a mismatched
  // pair.
  const Bytes pub = public_key_of(private_key);
  Bytes sig(kEd25519SignatureLength, '\0');
  ed25519_sha512_sign(ubytes(pub), ubytes(private_key), message.size(), ubytes(message),
                      reinterpret_cast<uint8_t*>(sig.data()));
  return sig;
}

std::optional<Bytes> parse_signature_file(BytesView content) {
  // Exactly 64 bytes are taken as raw and never trimmed. 128 digits with a final newline make 129
  // bytes and go to the hexadecimal branch, while a raw signature with an added newline is
  // refused.
  if (content.size() == kEd25519SignatureLength) return Bytes(content);
  return parse_hex_key(content, kEd25519SignatureLength);
}

tl::expected<void, SignatureError> verify_signature(BytesView public_key, BytesView message, BytesView signature) {
  if (public_key.size() != kEd25519KeyLength) return tl::unexpected(SignatureError::bad_public_key);
  if (signature.size() != kEd25519SignatureLength) return tl::unexpected(SignatureError::bad_signature_file);
  if (!ed25519_sha512_verify(ubytes(public_key), message.size(), ubytes(message), ubytes(signature)))
    return tl::unexpected(SignatureError::mismatch);
  return {};
}

tl::expected<void, SignatureError> verify_update_signature(const std::filesystem::path& file, BytesView signature_file,
                                                           BytesView public_key) {
  // Key and signature are checked before the file is read, so a malformed one costs no read and is
  // the error reported even if the file is unreadable too.
  if (public_key.size() != kEd25519KeyLength) return tl::unexpected(SignatureError::bad_public_key);
  const auto sig = parse_signature_file(signature_file);
  if (!sig) return tl::unexpected(SignatureError::bad_signature_file);
  const auto bytes = read_file(file);
  if (!bytes) return tl::unexpected(SignatureError::unreadable_file);
  return verify_signature(public_key, *bytes, *sig);
}

}  // namespace quorvix
