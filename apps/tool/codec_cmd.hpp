#pragma once
// quorvix-tool codec: the login protocol's 6-bit text codec.
//   codec encode6             raw bytes on stdin -> the 6-bit text (no newline)
//   codec decode6 [--header]  all of stdin (a newline included) -> the decoded bytes;
//                             --header applies the reply-header rule

// argv[0] is "codec". Returns the exit code: 0 on success, 2 on a usage error.
int run_codec_command(int argc, char** argv);
