#pragma once
// quorvix-tool fetch: one request exactly as the launcher makes it, with what
// the operation returns printed for the operator.

// argv[0] is "fetch". Returns the process exit code: 0 when the operation
// returned something (a body, a length, a complete download), 1 when it
// returned nothing, 2 on a usage error.
int run_fetch_command(int argc, char** argv);
