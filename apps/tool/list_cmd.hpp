#pragma once
// quorvix-tool list: make and check server lists as the launcher reads them.
//   list parse FILE               the parsed list as JSON
//   list fetch SOURCE [BACKUP]    the first fetch as the launcher runs it; prints the list text
//   list wrap FILE [OUT]          the HTTP body form (hex packed data between the markers)
//   list frame FILE [OUT]         the TCP reply frame

// argv[0] is "list". Returns the process exit code: 0 on success, 1 when nothing
// was delivered or a file could not be read or written, 2 on a usage error.
int run_list_command(int argc, char** argv);
