#pragma once
// The two ciphers the launcher uses for data it carries: a stream cipher (RC4)
// and an 8-byte block cipher (DES in ECB mode with PKCS#7 padding). Keys shorter
// than the cipher needs are zero-padded: a one-character key is that byte then 7
// zero bytes for DES; RC4 takes keys of any length 1..256 as they are.
#include <optional>
#include <string>
#include <string_view>

namespace quorvix {

// RC4 over data with key (encipher == decipher). Empty key gives data unchanged.
std::string rc4(std::string_view key, std::string_view data);

// DES-ECB with PKCS#7 padding; the key is the first 8 bytes of `key`, zero-padded.
std::string des_encrypt(std::string_view key, std::string_view plain);
// nullopt when the length is not a non-zero multiple of 8 or the padding is wrong.
std::optional<std::string> des_decrypt(std::string_view key, std::string_view cipher);

}  // namespace quorvix
