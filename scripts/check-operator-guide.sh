#!/usr/bin/env bash
# Runs every `sh` block of the operator guide, in order, in one shell, in an empty
# folder, with the programs of a build, then installs the player's package the
# guide made and plays its game: the launcher from the package's desktop entry,
# with nothing but what the guide put into it, against the services the guide
# started, chooses the guide's game and a server, and starts the game client (the
# project's stand-in, which the guide's launcher carries). Any failing command or
# step fails the run, so the guide cannot drift from the programs.
#   bash scripts/check-operator-guide.sh BIN_DIR [GUIDE]
# The launch needs a display: without one the script runs itself under xvfb-run.
set -euo pipefail
if [[ -z ${DISPLAY:-} && -z ${QUORVIX_GUIDE_XVFB:-} ]] && command -v xvfb-run >/dev/null; then
  QUORVIX_GUIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:?usage: check-operator-guide.sh BIN_DIR [GUIDE]}" && pwd)
guide=${2:-$repo/docs/operator-guide.md}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvix-guide.XXXXXX")
cleanup() {
  bash "$repo/scripts/mariadb-test-server.sh" stop "$work/run/db" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-operator-guide: $*" >&2; exit 1; }
command -v mariadbd >/dev/null || fail "mariadbd is not installed (scripts/setup.sh installs mariadb-server)"
[ -x "$bin/stand-in/Client.dat" ] || fail "no stand-in client in $bin/stand-in (build quorvix_stand_in_client)"

# The blocks, in order.
awk '/^```sh$/ {on = 1; next} /^```/ {on = 0} on' "$guide" >"$work/guide.sh"
[ -s "$work/guide.sh" ] || fail "no sh blocks in $guide"

# What the package would have put into /usr/share/quorvix, and the game files a
# mode-0 launcher carries: the stand-in client, which reports how it was started.
mkdir -p "$work/run" "$work/share" "$work/game-files"
cp "$repo/resources/catalogue.sql" "$repo/scripts/mariadb-test-server.sh" "$work/share/"
cp "$bin/stand-in/Client.dat" "$work/game-files/Client.dat"
python3 -c 'import sys; open(sys.argv[1], "wb").write(b"BM" + bytes(165256 - 2))' "$work/game-files/progress.bmp"
head -c 40000 /dev/urandom >"$work/game-files/D3DX81ab.dll"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# After the guide's blocks, in the same shell (its services still up): the player's
# package the guide left in player/ installed into a throw-away root, and its
# launcher started from its desktop entry's command, in a home of its own and with
# no QUORVIX_SETTINGS: all it knows is what the guide made it carry.
cat >"$work/launch.sh" <<'LAUNCH'
deb=$(ls player/*.deb | head -n1)
dpkg -x "$deb" player-root
entry=$(ls player-root/usr/share/applications/*.desktop | head -n1)
launcher="$PWD/player-root$(sed -n 's/^Exec=//p' "$entry")"
folder=$(sed -n 's/^Name=//p' "$entry")  # the install folder the copy carries
mkdir -p player-home player-xdg && chmod 700 player-xdg
env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$PWD/player-home" \
  XDG_RUNTIME_DIR="$PWD/player-xdg" QUORVIX_AUTOMATION="$PWD/player-auto/a.sock" \
  QUORVIX_CLIENT_REPORT="$PWD/client-report.json" QUORVIX_CLIENT_LIFETIME_MS=60000 QUORVIX_LOG="$PWD/player.log" \
  python3 "$QUORVIX_GUIDE_PLAYER" "$launcher" "$PWD/player-home/$folder/$(basename "$launcher")" ||
  { echo "--- the launcher's log:"; cat player.log; false; }
LAUNCH
cat >"$work/player.py" <<'PLAYER'
# The player's side: start the installed launcher, choose the guide's game and a
# server through the automation channel, press start, wait for the client.
import json, os, socket, subprocess, sys, time

launcher, installed = sys.argv[1], sys.argv[2]
path, report = os.environ["QUORVIX_AUTOMATION"], os.environ["QUORVIX_CLIENT_REPORT"]
MAIN = "1w7WinFrom"

def installed_pids():
    pids = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.readlink("/proc/%s/exe" % entry) == installed:
                pids.append(int(entry))
        except OSError:
            pass
    return pids

def stop():
    open(report + ".exit", "w").close()
    for pid in installed_pids():
        try:
            os.kill(pid, 9)
        except OSError:
            pass

def fail(why):
    stop()
    sys.exit("player: " + why)

first = subprocess.Popen([launcher])
try:
    if first.wait(timeout=60) != 0:
        fail("the installed launcher did not install itself into the player's folder")
except subprocess.TimeoutExpired:
    first.kill()
    fail("the installed launcher did not hand over to its installed copy (a start-up message?)")
deadline = time.time() + 60
conn = None
while conn is None:
    if time.time() > deadline:
        fail("the launcher did not open its automation channel")
    try:
        conn = socket.socket(socket.AF_UNIX)
        conn.settimeout(40)
        conn.connect(path)
    except OSError:
        conn = None
        time.sleep(0.1)
stream = conn.makefile("rw", encoding="utf-8")

def ask(**req):
    stream.write(json.dumps(req, ensure_ascii=False) + "\n")
    stream.flush()
    line = stream.readline()
    if not line:
        fail("the launcher closed the automation channel")
    return json.loads(line)

def control(name):
    for c in ask(op="model", window=MAIN).get("controls", []):
        if c["name"] == name:
            return c
    return {}

def wait(what, probe, limit=60):
    deadline = time.time() + limit
    while not probe():
        if time.time() > deadline:
            fail(what)
        time.sleep(0.2)

wait("the games page did not load from the guide's database",
     lambda: ask(op="model", window=MAIN).get("focus") == "_开始游戏" and not control("图片框4").get("visible", True))
ask(op="script", js="document.querySelectorAll('.new_list_row > a')[0].click();")
wait("the guide's game did not become current", lambda: control("_游戏名称").get("text") == "热血传奇")
wait("the guide's server list did not fill the tree", lambda: len(control("_列表框").get("tree", [])) >= 2)
ask(op="tree", event="select", index=1)
wait("the guide's login server did not answer", lambda: control("_开始游戏").get("enabled"))
ask(op="click", window=MAIN, control="_开始游戏")
wait("the game client did not start", lambda: os.path.exists(report), 60)
with open(report, encoding="utf-8") as f:
    started = json.load(f)
print("player: the client started in %s" % started.get("working_dir"))
stop()
PLAYER

# The guide's own shell: its variables are given here and its programs come from
# the build. A background program it leaves (its testbed) is stopped when it ends.
cd "$work/run"
{
  echo 'trap '"'"'jobs -p | xargs -r kill 2>/dev/null'"'"' EXIT'
  cat "$work/guide.sh"
  echo "# --- the check: install the player's package and play the guide's game"
  cat "$work/launch.sh"
} >"$work/guide-run.sh"
env -u QUORVIX_SETTINGS -u QUORVIX_LOG -u DB_ADMIN \
  PATH="$bin:$PATH" DB_PORT="$(free_port)" WEB_PORT="$(free_port)" LIST_PORT="$(free_port)" \
  LOGIN_PORT="$(free_port)" REALNAME_PORT="$(free_port)" QUORVIX_SHARE="$work/share" \
  GAME_FILES="$work/game-files" QUORVIX_GUIDE_PLAYER="$work/player.py" \
  PS4='+ ${SECONDS}s ' bash -x -euo pipefail "$work/guide-run.sh" >"$work/guide.log" 2>&1 || {
  cat "$work/guide.log" >&2
  [ -f testbed.log ] && { echo "--- testbed.log:" >&2; cat testbed.log >&2; }
  fail "a command of the guide, or the launch of its launcher, failed (trace above)"
}
[ -n "${QUORVIX_GUIDE_TRACE:-}" ] && cat "$work/guide.log"
echo "check-operator-guide: every block of $(basename "$guide") ran ($(grep -c . "$work/guide.sh") lines), and its launcher started the game client"
