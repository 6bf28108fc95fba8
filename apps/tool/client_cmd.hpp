#pragma once
// quorvix-tool client: the data block carried by a mode-0 game client.
//   client build --fields FIELDS.json [--bind-zip FILE] [--data-file NAME=FILE]
//                [--plugin NAME=FILE]... [--part3 FILE] [--part4 FILE] [--key N] IN OUT
//   client inspect FILE
//   client apply FILE --game-dir DIR

// argv[0] is "client". Returns the exit code: 0 on success, 1 when a file cannot
// be read or written, 2 on a usage or input error.
int run_client_command(int argc, char** argv);
