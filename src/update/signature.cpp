#include "update/signature.hpp"

#include <nettle/eddsa.h>
#include <nettle/sha2.h>

#include <random>

#include "base/files.hpp"
#include "base/text.hpp"

namespace quorvix {

namespace {

constexpr std::string_view kStatementTag = "quorvix-launcher-v1";

std::string sha256_hex(BytesView data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), ubytes(data));
  Bytes digest(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
  return to_hex(digest, false);
}

// The older form: 64 raw bytes, or 128 hexadecimal digits.
bool is_older_form(BytesView content) {
  return content.size() == kEd25519SignatureLength || parse_hex_key(content, kEd25519SignatureLength).has_value();
}

// "name value" as a line of its own, the value after one blank.
std::optional<std::string_view> field(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() + 1 || line.substr(0, name.size()) != name || line[name.size()] != ' ')
    return std::nullopt;
  return line.substr(name.size() + 1);
}

}  // namespace

std::string describe(SignatureError e) {
  switch (e) {
    case SignatureError::bad_public_key:
      return "the update public key is not 32 bytes (64 hexadecimal digits)";
    case SignatureError::bad_signature_file:
      return "the signature file holds no launcher signature";
    case SignatureError::unversioned:
      return "the signature file names no version (sign the copy again with --version)";
    case SignatureError::bad_version:
      return "the signed version is not one to four dotted whole numbers";
    case SignatureError::unreadable_file:
      return "the downloaded file cannot be read";
    case SignatureError::mismatch:
      return "the signature does not match the file and its version";
  }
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

tl::expected<void, SignatureError> verify_signature(BytesView public_key, BytesView message, BytesView signature) {
  if (public_key.size() != kEd25519KeyLength) return tl::unexpected(SignatureError::bad_public_key);
  if (signature.size() != kEd25519SignatureLength) return tl::unexpected(SignatureError::bad_signature_file);
  if (!ed25519_sha512_verify(ubytes(public_key), message.size(), ubytes(message), ubytes(signature)))
    return tl::unexpected(SignatureError::mismatch);
  return {};
}

std::optional<LauncherVersion> parse_launcher_version(std::string_view text) {
  LauncherVersion v;
  size_t count = 0;
  for (;;) {
    const size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // Up to nine digits: every part fits 32 bits and compares as a number.
    if (part.empty() || part.size() > 9 || count == v.parts.size()) return std::nullopt;
    uint32_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    v.parts[count++] = n;
    if (dot == std::string_view::npos) return v;
    text.remove_prefix(dot + 1);
  }
}

std::string_view launcher_build_version() {
  return QUORVIX_VERSION;
}

Bytes launcher_statement(std::string_view version, BytesView copy) {
  return std::string(kStatementTag) + "\n" + std::string(version) + "\n" + sha256_hex(copy) + "\n";
}

std::string sign_launcher_copy(BytesView private_key, std::string_view version, BytesView copy) {
  const Bytes sig = sign_message(private_key, launcher_statement(version, copy));
  return std::string(kStatementTag) + "\nversion " + std::string(version) + "\nsignature " + to_hex(sig, false) + "\n";
}

tl::expected<VersionedSignature, SignatureError> parse_signature_file(BytesView content) {
  if (content.size() > kSignatureFileLimit) return tl::unexpected(SignatureError::bad_signature_file);
  if (is_older_form(content)) return tl::unexpected(SignatureError::unversioned);
  std::vector<std::string_view> lines;
  for (std::string_view rest = content; !rest.empty();) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  while (!lines.empty() && trim_ascii(lines.back()).empty()) lines.pop_back();
  if (lines.size() != 3 || lines[0] != kStatementTag) return tl::unexpected(SignatureError::bad_signature_file);
  const auto version = field(lines[1], "version");
  const auto hex = field(lines[2], "signature");
  if (!version || !hex) return tl::unexpected(SignatureError::bad_signature_file);
  if (!parse_launcher_version(*version)) return tl::unexpected(SignatureError::bad_version);
  auto sig = parse_hex_key(*hex, kEd25519SignatureLength);
  if (!sig) return tl::unexpected(SignatureError::bad_signature_file);
  return VersionedSignature{std::string(*version), std::move(*sig)};
}

tl::expected<std::string, SignatureError> verify_launcher_copy(BytesView copy, BytesView signature_file,
                                                               BytesView public_key) {
  if (public_key.size() != kEd25519KeyLength) return tl::unexpected(SignatureError::bad_public_key);
  auto parsed = parse_signature_file(signature_file);
  if (!parsed) return tl::unexpected(parsed.error());
  if (auto ok = verify_signature(public_key, launcher_statement(parsed->version, copy), parsed->signature); !ok)
    return tl::unexpected(ok.error());
  return std::move(parsed->version);
}

tl::expected<std::string, SignatureError> verify_update_signature(const std::filesystem::path& file,
                                                                  BytesView signature_file, BytesView public_key) {
  if (public_key.size() != kEd25519KeyLength) return tl::unexpected(SignatureError::bad_public_key);
  const auto bytes = read_file(file);
  if (!bytes) return tl::unexpected(SignatureError::unreadable_file);
  return verify_launcher_copy(*bytes, signature_file, public_key);
}

}  // namespace quorvix
