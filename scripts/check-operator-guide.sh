#!/usr/bin/env bash
# Runs every `sh` block of the operator guide, in order, in one shell, in an empty
# folder, against a private MariaDB server (data, socket and log in that folder,
# loopback only) and the programs of a build. Any failing command fails the run,
# so the guide cannot drift from the programs.
#   bash scripts/check-operator-guide.sh BIN_DIR [GUIDE]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:?usage: check-operator-guide.sh BIN_DIR [GUIDE]}" && pwd)
guide=${2:-$repo/docs/operator-guide.md}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvix-guide.XXXXXX")
db_pid=""
cleanup() {
  if [ -n "$db_pid" ]; then kill "$db_pid" 2>/dev/null || true; wait "$db_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-operator-guide: $*" >&2; exit 1; }

# The blocks, in order.
awk '/^```sh$/ {on = 1; next} /^```/ {on = 0} on' "$guide" >"$work/guide.sh"
[ -s "$work/guide.sh" ] || fail "no sh blocks in $guide"

# A private MariaDB server.
command -v mariadbd >/dev/null || fail "mariadbd is not installed (scripts/setup.sh installs mariadb-server)"
as_user=()
[ "$(id -u)" = 0 ] && as_user=(--user=root)
mkdir -p "$work/db"
mariadb-install-db --no-defaults --auth-root-authentication-method=normal --skip-test-db \
  --datadir="$work/db/data" "${as_user[@]}" >"$work/db/install.log" 2>&1 ||
  { cat "$work/db/install.log" >&2; fail "mariadb-install-db failed"; }
db_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
socket="$work/db/sock"
mariadbd --no-defaults --datadir="$work/db/data" --socket="$socket" --pid-file="$work/db/pid" \
  --log-error="$work/db/error.log" --bind-address=127.0.0.1 --port="$db_port" --skip-name-resolve \
  --innodb-buffer-pool-size=16M --skip-log-bin "${as_user[@]}" >/dev/null 2>&1 &
db_pid=$!
for _ in $(seq 300); do
  mariadb --no-defaults --socket="$socket" --user=root -e 'select 1' >/dev/null 2>&1 && break
  kill -0 "$db_pid" 2>/dev/null || break
  sleep 0.1
done
mariadb --no-defaults --socket="$socket" --user=root -e 'select 1' >/dev/null 2>&1 ||
  { cat "$work/db/error.log" >&2; fail "the MariaDB server did not start"; }

# The guide's own shell: its variables are given here and its programs come from
# the build. A background program it leaves (its testbed, when a later block
# fails) is stopped when it ends.
mkdir -p "$work/run" "$work/share"
cp "$repo/resources/catalogue.sql" "$work/share/"
cd "$work/run"
{
  echo 'trap '"'"'jobs -p | xargs -r kill 2>/dev/null'"'"' EXIT'
  cat "$work/guide.sh"
} >"$work/guide-run.sh"
env -u QUORVIX_SETTINGS -u QUORVIX_LOG \
  PATH="$bin:$PATH" DB_ADMIN="mariadb --no-defaults --socket=$socket --user=root" DB_PORT="$db_port" \
  QUORVIX_SHARE="$work/share" \
  PS4='+ ${SECONDS}s ' bash -x -euo pipefail "$work/guide-run.sh" >"$work/guide.log" 2>&1 || {
  cat "$work/guide.log" >&2
  [ -f testbed.log ] && { echo "--- testbed.log:" >&2; cat testbed.log >&2; }
  fail "a command of the guide failed (trace above)"
}
[ -n "${QUORVIX_GUIDE_TRACE:-}" ] && cat "$work/guide.log"
echo "check-operator-guide: every block of $(basename "$guide") ran ($(grep -c . "$work/guide.sh") lines)"
