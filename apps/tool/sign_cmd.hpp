#pragma once
// quorvix-tool sign: Ed25519 signatures for launcher copies.
//   sign keygen KEYFILE                        new key pair; private key (hex) to KEYFILE,
//                                              public key (hex) printed
//   sign sign --key KEYFILE FILE [SIG]         signature of FILE to SIG (default FILE.sig)
//   sign verify [--public-key HEX] FILE [SIG]  exit 0 when SIG verifies; the key defaults
//                                              to the settings' update_public_key
#include <string>

// argv[0] is "sign". Returns 0 on success, 1 when a signature does not verify or a
// file cannot be read or written, 2 on a usage or input error.
int run_sign_command(int argc, char** argv, const std::string& settings_public_key);
