#!/usr/bin/env bash
# The launcher demo, in one command on a fresh Debian 12 machine:
#   bash scripts/demo.sh [DEMO_DIR]
# Installs what is missing, builds (preset dev), personalises a launcher with
# quorvix-tool into a demo folder (its own install root, temporary folder and
# home: nothing outside the folder is touched) and runs it.
# With a display the launcher opens for you. Without one it runs under Xvfb,
# writes screenshots of the main window and of a message over it into
# DEMO_DIR/screenshots, closes the launcher and exits.
# QUORVIX_DEMO_BIN=build/<dir>/bin skips the set-up and build and uses that build.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

if [ -n "${QUORVIX_DEMO_BIN:-}" ]; then
  # Developers: use the programs of an existing build instead.
  bin=$(cd "$QUORVIX_DEMO_BIN" && pwd)
else
  bash scripts/setup.sh
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target quorvix quorvix-tool -j "$(nproc)"
  bin="$repo/build/dev/bin"
fi

demo=${1:-$(mktemp -d "${TMPDIR:-/tmp}/quorvix-demo.XXXXXX")}
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
folder="QuorvixDemo"
mkdir -p "$demo/root/$folder" "$demo/tmp" "$demo/home" "$demo/screenshots"
chmod 700 "$demo/tmp"
cat >"$demo/settings.json" <<EOF
{"install_roots": ["$demo/root"], "temp_dir": "$demo/tmp", "website_url": "https://quorvix.example"}
EOF
export QUORVIX_SETTINGS="$demo/settings.json"
launcher="$demo/root/$folder/quorvix"
rm -f "$launcher"
"$bin/quorvix-tool" personalise --uid 1001 --game 1 --folder "$folder" "$bin/quorvix" "$launcher"
export HOME="$demo/home" XDG_RUNTIME_DIR="$demo/tmp"

if [ -n "${DISPLAY:-}" ]; then
  echo "demo: starting the launcher from $launcher (close it to end the demo)"
  exec "$launcher"
fi

# No display: run under Xvfb and take the screenshots through the automation channel.
# The socket lives in a folder of its own that the launcher keeps private (0700);
# screenshots may replace the files of an earlier run only in the shots folder.
export QUORVIX_AUTOMATION="$demo/automation/quorvix.sock"
export QUORVIX_AUTOMATION_SHOTS="$demo/screenshots"
export QUORVIX_DEMO_LAUNCHER="$launcher" QUORVIX_DEMO_SHOTS="$demo/screenshots"
xvfb-run -a -s "-screen 0 1280x800x24" python3 - <<'PY'
import json, os, socket, subprocess, sys, time

launcher = os.environ["QUORVIX_DEMO_LAUNCHER"]
shots = os.environ["QUORVIX_DEMO_SHOTS"]
path = os.environ["QUORVIX_AUTOMATION"]
proc = subprocess.Popen([launcher])

def fail(why):
    proc.kill()
    sys.exit("demo: " + why)

deadline = time.time() + 60
conn = None
while conn is None:
    if time.time() > deadline or proc.poll() is not None:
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

# Ready: the start-up worker has finished and focused the start button.
deadline = time.time() + 60
while ask(op="model", window="1w7WinFrom").get("focus") != "_开始游戏":
    if time.time() > deadline:
        fail("the main window did not become ready")
    time.sleep(0.1)
ask(op="idle")
time.sleep(1.0)  # let the catalogue page settle
main_shot = os.path.join(shots, "main-window.png")
if not ask(op="screenshot", path=main_shot)["ok"]:
    fail("no screenshot of the main window")

ask(op="show_message", text="欢迎使用 Quorvix 游戏登录器！\n请选择游戏分区后点击“开始游戏”。")
ask(op="idle")
message_shot = os.path.join(shots, "message-window.png")
if not ask(op="screenshot", path=message_shot)["ok"]:
    fail("no screenshot of the message window")
ask(op="screenshot", window="from_message", path=os.path.join(shots, "message-window-alone.png"))
ask(op="key", window="from_message", control="", code=13)

# The close button ends the launcher at once: no answer comes back.
stream.write(json.dumps({"op": "click", "window": "1w7WinFrom", "control": "_关闭"}, ensure_ascii=False) + "\n")
stream.flush()
try:
    code = proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    fail("the launcher did not close")
print("demo: screenshots in " + shots)
for name in sorted(os.listdir(shots)):
    print("  " + os.path.join(shots, name))
sys.exit(0 if code == 0 else 1)
PY
