#!/usr/bin/env bash
# A private MariaDB server for test programs that cannot start one themselves (the
# Windows ones under wine): its data folder in DIR, listening on 127.0.0.1:PORT and
# on DIR/sock, administered as root over the socket.
#   mariadb-test-server.sh start DIR PORT        returns once it answers (bounded wait)
#   mariadb-test-server.sh sql DIR [DATABASE]    runs the UTF-8 SQL text on stdin
#   mariadb-test-server.sh stop DIR
set -euo pipefail
action=$1 dir=$2
user=()
# The server refuses to run as root unless told to.
[ "$(id -u)" = 0 ] && user=(--user=root)
case "$action" in
  start)
    port=$3
    [ -n "$dir" ] || { echo "mariadb-test-server: no folder given" >&2; exit 2; }
    # Temporary tables in a folder of the server's own, not the shared /tmp.
    mkdir -p "$dir/tmp"
    # The bootstrap has been seen to fail once under heavy load (a temporary table
    # gone before it was dropped); a second try starts from an empty data folder.
    installed=0
    for _ in 1 2; do
      if mariadb-install-db --no-defaults --auth-root-authentication-method=normal --skip-test-db \
        --datadir="$dir/data" --tmpdir="$dir/tmp" "${user[@]}" >"$dir/install.log" 2>&1; then
        installed=1
        break
      fi
      rm -rf "${dir:?}/data"
    done
    if [ $installed -eq 0 ]; then
      echo "mariadb-install-db failed:" >&2
      cat "$dir/install.log" >&2
      exit 1
    fi
    mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$dir/sock" --pid-file="$dir/pid" \
      --log-error="$dir/error.log" --skip-networking=0 --bind-address=127.0.0.1 --port="$port" \
      --skip-name-resolve --innodb-buffer-pool-size=16M --skip-log-bin "${user[@]}" \
      </dev/null >"$dir/server.out" 2>&1 &
    echo $! >"$dir/server.pid"
    for _ in $(seq 600); do
      if [ -S "$dir/sock" ] && mariadb-admin --no-defaults --socket="$dir/sock" --user=root ping >/dev/null 2>&1; then
        exit 0
      fi
      kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || break
      sleep 0.1
    done
    echo "mariadbd did not answer:" >&2
    cat "$dir/error.log" >&2
    exit 1
    ;;
  sql)
    args=(--no-defaults --socket="$dir/sock" --user=root --batch --skip-column-names --default-character-set=utf8mb4)
    [ -n "${3:-}" ] && args+=(--database="$3")
    exec mariadb "${args[@]}" 2>&1
    ;;
  stop)
    [ -f "$dir/server.pid" ] || exit 0
    pid=$(cat "$dir/server.pid")
    rm -f "$dir/server.pid"
    kill "$pid" 2>/dev/null || exit 0
    for _ in $(seq 300); do
      kill -0 "$pid" 2>/dev/null || exit 0
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    ;;
  *)
    echo "usage: mariadb-test-server.sh start DIR PORT | sql DIR [DATABASE] | stop DIR" >&2
    exit 2
    ;;
esac
