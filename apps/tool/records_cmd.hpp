#pragma once
// quorvix-tool records: the start data the launcher hands to the game client.
//   records --mode 1 --input IN.json                    print the argument text
//   records --mode 2 --input IN.json --out FILE          write the 756-byte start record
//   records --mode 0 --input IN.json --out FILE --lib-out LIB
//                                                        write the 773-byte client record
//                                                        and the "Client.lib" bytes

// argv[0] is "records". Returns the exit code: 0 on success, 1 when the record is
// refused (mode 2 port checks) or a file cannot be written, 2 on a usage or input error.
#include <cstdint>

// `default_package_key` is used when the input names no package_key.
int run_records_command(int argc, char** argv, uint8_t default_package_key);
