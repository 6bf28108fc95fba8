/*
 * Checks the signing side of launcher updates, from the plain Ed25519 calls up to the setting that
 * carries the public key. Signature texts made by sign_launcher_copy go back through
 * verify_update_signature, which takes the copy by its path and on success yields the signed
 * version. The other tests pin how versions are ordered and refused, and which key texts the
 * settings reader takes. The copy test generates its keys on each run, so it rests on no fixed
 * key.
 */
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/settings_document.hpp"
#include "base/text.hpp"
#include "support/test_support.hpp"
#include "update/signature.hpp"
#include "update/update_settings.hpp"

namespace quorvix {
namespace {

// A failed decode is recorded as a test failure and the function still returns; an ASSERT would
// not compile here, as it needs a void function.
Bytes hex(std::string_view h) {
  Bytes out;
  EXPECT_TRUE(from_hex(h, out));
  return out;
}

// The first test vector of RFC 8032 (empty message): the scheme is standard Ed25519.
TEST(Signature, MatchesTheStandardTestVector) {
  const Bytes priv = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const Bytes pub = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const Bytes sig =
      hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f059"
          "5bbe24655141438e7a100b");
  EXPECT_EQ(public_key_of(priv), pub);
  EXPECT_EQ(sign_message(priv, ""), sig);
  EXPECT_TRUE(verify_signature(pub, "", sig));
}

TEST(Signature, UpdateCopyIsAcceptedOnlyWithItsOwnSignatureVersionAndKey) {
  test::TempDir dir;
  const auto file = dir / "copy.exe";
  const Bytes copy = "MZ launcher copy \x01\x02";
  ASSERT_TRUE(write_file_atomic(file, copy));
  const SigningKeys keys = generate_signing_keys();
  const SigningKeys other = generate_signing_keys();
  ASSERT_NE(keys.private_key, other.private_key);
  const std::string sig = sign_launcher_copy(keys.private_key, "2.0.1", copy);
  std::string tampered = sig;
  // Swapping between '0' and '1' makes sure the character really changes while the text keeps its
  // form, so the expected error is mismatch and not bad_signature_file.
  tampered[sig.size() - 10] = tampered[sig.size() - 10] == '0' ? '1' : '0';
  // The version line claims more than was signed.
  std::string relabelled = sig;
  // replace throws when find comes back empty-handed, so this case cannot pass by accident if the
  // version is no longer written out in the text.
  relabelled.replace(relabelled.find("2.0.1"), 5, "9.0.1");
  std::string crlf;
  for (char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Signs the copy alone, with no version bound in. Both older forms below are built from it and
  // must be told apart from a mismatch.
  const Bytes bare = sign_message(keys.private_key, copy);

  // An empty error means the check has to succeed and return 2.0.1.
  struct Case {
    const char* what;
    Bytes sig_file;
    Bytes key;
    std::optional<SignatureError> error;
  } cases[] = {
      {"signature with its version", sig, keys.public_key, std::nullopt},
      {"CR LF line ends", crlf, keys.public_key, std::nullopt},
      {"another key", sig, other.public_key, SignatureError::mismatch},
      {"a changed signature", tampered, keys.public_key, SignatureError::mismatch},
      {"another version on the version line", relabelled, keys.public_key, SignatureError::mismatch},
      {"older form, raw", bare, keys.public_key, SignatureError::unversioned},
      {"older form, hex", to_hex(bare, false) + "\n", keys.public_key, SignatureError::unversioned},
      {"a version that is no version", sign_launcher_copy(keys.private_key, "2.0-rc1", copy), keys.public_key,
       SignatureError::bad_version},
      {"an error page", "<html>404</html>", keys.public_key, SignatureError::bad_signature_file},
      {"a short key", sig, keys.public_key.substr(1), SignatureError::bad_public_key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = verify_update_signature(file, c.sig_file, c.key);
    if (c.error)
      EXPECT_EQ(r.error(), *c.error);
    else
      EXPECT_EQ(r.value_or(""), "2.0.1");
  }
  // One changed byte of the copy.
  ASSERT_TRUE(write_file_atomic(file, copy + "!"));
  EXPECT_EQ(verify_update_signature(file, sig, keys.public_key).error(), SignatureError::mismatch);
  EXPECT_EQ(verify_update_signature(dir / "missing.exe", sig, keys.public_key).error(),
            SignatureError::unreadable_file);
}

TEST(Signature, VersionsCompareAsNumbersPartByPart) {
  // value() throws on a refused text, which fails the test instead of comparing a made-up version.
  const auto v = [](std::string_view t) { return parse_launcher_version(t).value(); };
  // As text "1.10" would sort before "1.4"; as numbers 4 is below 10.
  EXPECT_LT(v("1.4"), v("1.10"));
  EXPECT_LT(v("1.9.9"), v("2"));
  EXPECT_EQ(v("1.2"), v("1.2.0.0"));
  EXPECT_EQ(v("007"), v("7"));
  // Four parts pass above, so the fifth is what fails in "1.2.3.4.5"; the last text fails on its
  // ten digits.
  for (const char* bad : {"", "1.", ".1", "1..2", "1.2.3.4.5", "v1", "1.-2", "1 .2", "1234567890"})
    EXPECT_FALSE(parse_launcher_version(bad)) << bad;
  EXPECT_TRUE(parse_launcher_version(launcher_build_version()));
}

TEST(Signature, PublicKeySettingIsEmptyOrThirtyTwoBytes) {
  // 64 hex digits make 32 bytes. Cutting two digits below leaves 31 bytes, which must be refused.
  const std::string key_hex(64, 'a');
  struct Case {
    std::string json;
    bool ok;
    size_t key_size;
  } cases[] = {
      {"{}", true, 0},
      {R"({"update_public_key": ""})", true, 0},
      {R"({"update_public_key": ")" + key_hex + R"("})", true, 32},
      {R"({"update_public_key": ")" + key_hex.substr(2) + R"("})", false, 0},
      {R"({"update_public_key": "zz"})", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto doc = SettingsDocument::parse(c.json).value();
    auto s = read_update_settings(doc);
    // An ASSERT, because s is dereferenced below and must hold a value by then.
    ASSERT_EQ(s.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(s->update_public_key.size(), c.key_size);
    }
  }
}

}  // namespace
}  // namespace quorvix
