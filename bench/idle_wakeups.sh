#!/usr/bin/env bash
# An idle launcher sleeps: runs the launcher under Xvfb (personalised like the
# demo, nothing to talk to), waits until its main window is ready and quiet, then
# counts the voluntary context switches of all its threads over IDLE_SECONDS
# (/proc/<pid>/task/*/status). Prints wake-ups per second and which animated
# pictures were on screen; target: at most the frame rate of what animates
# (8.3/s for one 120 ms animation), plus MAX_EXTRA (default 2) for the toolkit.
set -euo pipefail
bin=$(cd "${1:-build/release/bin}" && pwd)
seconds="${IDLE_SECONDS:-5}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="QuorvixIdle"
mkdir -p "$work/root/$folder" "$work/tmp" "$work/home"
chmod 700 "$work/tmp"
cat >"$work/settings.json" <<JSON
{"install_roots": ["$work/root"], "temp_dir": "$work/tmp", "website_url": "https://quorvix.example"}
JSON
export QUORVIX_SETTINGS="$work/settings.json"
launcher="$work/root/$folder/quorvix"
"$bin/quorvix-tool" personalise --uid 1001 --game 1 --folder "$folder" "$bin/quorvix" "$launcher"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/tmp"
export QUORVIX_AUTOMATION="$work/automation/quorvix.sock"
export QUORVIX_IDLE_LAUNCHER="$launcher" QUORVIX_IDLE_SECONDS="$seconds" QUORVIX_IDLE_MAX_EXTRA="${MAX_EXTRA:-2}"
xvfb-run -a -s "-screen 0 1280x800x24" python3 - <<'PY'
import glob, json, os, socket, subprocess, sys, time

proc = subprocess.Popen([os.environ["QUORVIX_IDLE_LAUNCHER"]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def fail(why):
    proc.kill()
    sys.exit("idle: " + why)

deadline = time.time() + 60
conn = None
while conn is None:
    if time.time() > deadline or proc.poll() is not None:
        fail("the launcher did not open its automation channel")
    try:
        conn = socket.socket(socket.AF_UNIX)
        conn.settimeout(40)
        conn.connect(os.environ["QUORVIX_AUTOMATION"])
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

deadline = time.time() + 60
while ask(op="model", window="1w7WinFrom").get("focus") != "_开始游戏":
    if time.time() > deadline:
        fail("the main window did not become ready")
    time.sleep(0.1)
ask(op="idle")
time.sleep(3.0)  # start-up work (fetch attempts, page load) dies down

# Pictures on screen that animate: the GIF resources of visible controls.
model = ask(op="model", window="1w7WinFrom")
animated = sorted({c["picture"] for c in model.get("controls", [])
                   if c.get("on_screen") and c.get("picture", "").lower().endswith(".gif")})

def switches():
    total = 0
    for status in glob.glob(f"/proc/{proc.pid}/task/*/status"):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total

seconds = float(os.environ["QUORVIX_IDLE_SECONDS"])
before = switches()
time.sleep(seconds)
after = switches()
rate = (after - before) / seconds
allowed = len(animated) * (1000 / 120) + float(os.environ["QUORVIX_IDLE_MAX_EXTRA"])
print(f"idle launcher: {rate:.1f} wake-ups/s over {seconds:.0f} s; animating on screen: "
      f"{', '.join(animated) or 'nothing'}; target <= {allowed:.1f}/s")
print(f"BENCH\tidle launcher wake-ups per second vs what animates on screen\t{rate:.1f}\t{allowed:.1f}\t"
      f"{rate / allowed:.2f}\t<= 1 (animation frames + toolkit)")
proc.kill()
proc.wait()
sys.exit(0 if rate <= allowed else 1)
PY
