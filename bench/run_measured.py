#!/usr/bin/env python3
"""Runs a command (output to /dev/null) and prints "<CPU seconds> <peak RSS KiB>".

Both come from wait4's resource usage of that one child, so each figure belongs
to a fresh process; CPU time (user + system) rather than wall time, so other
work on a shared machine does not decide the figure."""
import os
import subprocess
import sys

with open(os.devnull, "wb") as null:
    child = subprocess.Popen(sys.argv[1:], stdout=null)
    _, status, usage = os.wait4(child.pid, 0)
elapsed = usage.ru_utime + usage.ru_stime
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit(f"{sys.argv[1:]} failed with {status}")
print(f"{elapsed:.6f} {usage.ru_maxrss}")
