#!/usr/bin/env bash
# Runs a Linux program for a Windows test program under wine, which starts Linux
# programs but neither waits for them nor learns their exit code: standard input
# from DIR/in (when there), output to DIR/out and DIR/err, and the exit code to
# DIR/rc, which appears whole (renamed into place) once the program has ended.
#   linux-run.sh DIR PROGRAM [ARGS...]
dir=$1
shift
input=/dev/null
[ -f "$dir/in" ] && input="$dir/in"
"$@" <"$input" >"$dir/out" 2>"$dir/err"
echo $? >"$dir/rc.tmp"
mv "$dir/rc.tmp" "$dir/rc"
