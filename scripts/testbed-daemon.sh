#!/usr/bin/env bash
# Starts or stops the Linux testbed as a background process, for test programs that
# cannot run it in-process (the Windows ones under wine).
#   testbed-daemon.sh start DIR TESTBED SCENARIO   ports in DIR/ports.json (bounded wait),
#                                                  requests in DIR/requests.jsonl
#   testbed-daemon.sh stop DIR
set -euo pipefail
action=$1 dir=$2
case "$action" in
  start)
    testbed=$3 scenario=$4
    bash "$0" stop "$dir" || true
    mkdir -p "$dir/work"
    rm -f "$dir/ports.json" "$dir/requests.jsonl"
    "$testbed" --scenario "$scenario" --ports-file "$dir/ports.json" --work-dir "$dir/work" \
      --record-file "$dir/requests.jsonl" \
      </dev/null >"$dir/testbed.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 100); do
      [ -s "$dir/ports.json" ] && exit 0
      kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
      sleep 0.1
    done
    echo "testbed-daemon: the testbed did not start:" >&2
    cat "$dir/testbed.log" >&2
    exit 1
    ;;
  stop)
    [ -f "$dir/pid" ] || exit 0
    pid=$(cat "$dir/pid")
    rm -f "$dir/pid"
    kill "$pid" 2>/dev/null || exit 0
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || exit 0
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    ;;
  *)
    echo "usage: testbed-daemon.sh start DIR TESTBED SCENARIO | stop DIR" >&2
    exit 2
    ;;
esac
