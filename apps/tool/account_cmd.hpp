#pragma once
// quorvix-tool account: runs the launcher's reply handling on one input and
// prints what the player would see, as UTF-8 JSON:
//   {"messages": [...], "hidden": [...], "closed": [...], "enabled": [...]}
//   account reply [--visible W,W...] [--account NAME]     one mode-0 receive event on stdin
//   account box-result --kind K --code C [--visible ...] [--account NAME]   result data on stdin
//   account hook [--visible ...] [--extra TEXT]           hook message bytes on stdin

// argv[0] is "account". Returns 0 on success, 2 on a usage error.
int run_account_command(int argc, char** argv);
