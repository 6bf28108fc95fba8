#!/usr/bin/env bash
# The launcher demo, in one command on a fresh Debian 12 machine:
#   bash scripts/demo.sh [DEMO_DIR]
# Installs what is missing, builds (preset dev), starts a private MariaDB server
# (data folder in the demo folder, socket and loopback only, stopped at the end)
# and the testbed with a sample catalogue of ten games, personalises a launcher
# with quorvix-tool into a demo folder (its own install root, temporary folder
# and home: nothing outside the folder is touched) and runs it against both.
# Without a database server the launcher falls back to the testbed's web pages.
# With a display the launcher opens for you. Without one it runs under Xvfb,
# writes screenshots of the games page, of a game chosen on it and of a message over it into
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
  cmake --build --preset dev --target quorvix quorvix-tool quorvix-testbed -j "$(nproc)"
  bin="$repo/build/dev/bin"
fi

demo=${1:-$(mktemp -d "${TMPDIR:-/tmp}/quorvix-demo.XXXXXX")}
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
folder="QuorvixDemo"
mkdir -p "$demo/root/$folder" "$demo/tmp" "$demo/home" "$demo/screenshots"
chmod 700 "$demo/tmp"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The operator's side: a private MariaDB server and the testbed's catalogue.
db_pid="" bed_pid=""
stop_services() {
  if [ -n "$bed_pid" ]; then kill "$bed_pid" 2>/dev/null || true; wait "$bed_pid" 2>/dev/null || true; fi
  if [ -n "$db_pid" ]; then kill "$db_pid" 2>/dev/null || true; wait "$db_pid" 2>/dev/null || true; fi
}
trap stop_services EXIT
db_port=$(free_port)
web_port=$(free_port)
db_socket="$demo/db/mysqld.sock"
database=""
rm -rf "$demo/db" && mkdir -p "$demo/db"
as_user=()
[ "$(id -u)" = 0 ] && as_user=(--user=root)
if command -v mariadbd >/dev/null &&
  mariadb-install-db --no-defaults --auth-root-authentication-method=normal --skip-test-db \
    --datadir="$demo/db/data" "${as_user[@]}" >"$demo/db/install.log" 2>&1; then
  mariadbd --no-defaults --datadir="$demo/db/data" --socket="$db_socket" --pid-file="$demo/db/pid" \
    --log-error="$demo/db/error.log" --bind-address=127.0.0.1 --port="$db_port" --skip-name-resolve \
    --innodb-buffer-pool-size=16M --skip-log-bin "${as_user[@]}" &
  db_pid=$!
  for _ in $(seq 300); do
    mariadb --no-defaults --socket="$db_socket" --user=root -e 'select 1' >/dev/null 2>&1 && break
    sleep 0.1
  done
  mariadb --no-defaults --socket="$db_socket" --user=root -e "
    create database if not exists quorvix_catalog;
    create user if not exists 'reader'@'127.0.0.1' identified by 'reader';
    grant select on quorvix_catalog.* to 'reader'@'127.0.0.1';"
  database=", \"database\": {\"host\": \"localhost\", \"socket\": \"$db_socket\", \"user\": \"root\", \"name\": \"quorvix_catalog\"}"
else
  echo "demo: no MariaDB server here; the launcher uses the web pages"
fi
cat >"$demo/scenario.json" <<EOF
{"catalogue": {"http_port": $web_port, "uid": "1001",
  "config": {"gg": "欢迎来到 Quorvix 演示服！今晚八点新区开放，敬请期待。", "smrz": "0", "kfurl": "https://quorvix.example/kf"},
  "games": [
    {"id": "1", "gamename": "热血传奇", "introduce": "经典1.76复古版本 原汁原味", "opentime": "今日 13:00", "icon": "2", "orderby": "100", "bgimage": "1", "m2": "0", "webhome": "https://quorvix.example/1"},
    {"id": "2", "gamename": "龙城霸业", "introduce": "三职业平衡 装备全靠打", "opentime": "今日 19:00", "icon": "1", "orderby": "95", "m2": "0"},
    {"id": "3", "gamename": "王者传奇", "introduce": "超变版本 一刀九九九", "opentime": "明日 10:00", "icon": "3", "orderby": "90", "m2": "2"},
    {"id": "4", "gamename": "沙城争霸", "introduce": "每晚攻沙 激情不断", "opentime": "已开放", "orderby": "85", "m2": "0"},
    {"id": "5", "gamename": "屠龙之刃", "introduce": "散人福利 打金服", "opentime": "今日 20:00", "icon": "1", "orderby": "80", "m2": "1"},
    {"id": "6", "gamename": "裁决之杖", "introduce": "怀旧服 合击版本", "opentime": "昨日 18:00", "orderby": "75", "m2": "0"},
    {"id": "7", "gamename": "玛法大陆", "introduce": "微变版本 经验加倍", "opentime": "今日 15:00", "icon": "2", "orderby": "70", "m2": "0"},
    {"id": "8", "gamename": "盟重英雄", "introduce": "公益服 免费畅玩", "opentime": "今日 21:00", "orderby": "65", "m2": "0"},
    {"id": "9", "gamename": "比奇风云", "introduce": "复古微变 长久稳定", "opentime": "明日 09:00", "orderby": "60", "m2": "0"},
    {"id": "10", "gamename": "赤月传说", "introduce": "新区火爆开启中", "opentime": "今日 22:00", "icon": "1", "orderby": "55", "m2": "0"},
    {"id": "11", "gamename": "内部测试", "introduce": "不在列表上显示", "orderby": "50", "isshow": "1"}
  ]$database}}
EOF
"$bin/quorvix-testbed" --scenario "$demo/scenario.json" --ports-file "$demo/ports.json" --work-dir "$demo/db" &
bed_pid=$!
for _ in $(seq 100); do [ -s "$demo/ports.json" ] && break; sleep 0.1; done

if [ -n "$database" ]; then
  catalogue="\"db_host\": \"127.0.0.1\", \"db_port\": $db_port, \"db_user\": \"reader\", \"db_password\": \"reader\", \"db_name\": \"quorvix_catalog\""
else
  # No database: the database host names the web service, whose pages are shown.
  catalogue="\"db_host\": \"127.0.0.1:$web_port\", \"web_prefix\": \"http://\""
fi
cat >"$demo/settings.json" <<EOF
{"install_roots": ["$demo/root"], "temp_dir": "$demo/tmp", "website_url": "https://quorvix.example", $catalogue}
EOF
export QUORVIX_SETTINGS="$demo/settings.json"
launcher="$demo/root/$folder/quorvix"
rm -f "$launcher"
"$bin/quorvix-tool" personalise --uid 1001 --game 1 --folder "$folder" "$bin/quorvix" "$launcher"
export HOME="$demo/home" XDG_RUNTIME_DIR="$demo/tmp"

if [ -n "${DISPLAY:-}" ]; then
  echo "demo: starting the launcher from $launcher (close it to end the demo)"
  "$launcher"
  exit 0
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

# A game chosen on the page: a click on its row, as the player does it.
ask(op="script", js="document.querySelectorAll('.new_list_row > a')[2].click();")
deadline = time.time() + 20
def chosen():
    for c in ask(op="model", window="1w7WinFrom")["controls"]:
        if c["name"] == "_游戏名称":
            return c["text"] == "王者传奇"
    return False
while not chosen():
    if time.time() > deadline:
        fail("the game chosen on the page did not become current")
    time.sleep(0.1)
ask(op="idle")
time.sleep(1.0)
ask(op="screenshot", path=os.path.join(shots, "game-chosen.png"))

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
