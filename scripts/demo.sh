#!/usr/bin/env bash
# The launcher demo, in one command on a fresh Debian 12 machine:
#   bash scripts/demo.sh [DEMO_DIR]
# Installs what is missing, builds (preset dev), starts a private MariaDB server
# (data folder in the demo folder, socket and loopback only, stopped at the end)
# and the testbed: a catalogue of ten games in the database, their server list,
# an update manifest with a component, a client program to download and a login
# server. A launcher personalised with quorvix-tool is "downloaded" into the
# demo folder; its first run installs it into the demo's install root (its own
# temporary folder and home too: nothing outside the folder is touched).
# Without a database server the launcher falls back to the testbed's web pages.
# With a display the launcher opens for you. Without one it runs under Xvfb and
# walks a player's journey, writing a screenshot of each step into
# DEMO_DIR/screenshots: the games page, the server tree, the update window
# during the download, the stand-in client started, the registration window and
# the login server's answer; then it closes the launcher and exits.
# QUORVIX_DEMO_BIN=build/<dir>/bin skips the set-up and build and uses that build.
#
# --windows: the same walk and screenshots with the Windows launcher under wine
# (cross-built with the windows preset, or QUORVIX_DEMO_WINDOWS_BIN=<its bin/>),
# its mode-0 client the Windows stand-in, in the wine prefix QUORVIX_WINEPREFIX
# (default ~/.cache/quorvix-wine). Wine shows no page (it has no web engine
# here): the games page is the main window under its loading cover, and the
# game is picked through the command address that a page's WebCmd navigates to.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
windows=""
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi

if [ -n "${QUORVIX_DEMO_BIN:-}" ]; then
  # Developers: use the programs of an existing build instead.
  bin=$(cd "$QUORVIX_DEMO_BIN" && pwd)
else
  bash scripts/setup.sh
  cmake --preset dev >/dev/null
  targets=(quorvix quorvix-tool quorvix-testbed quorvix_stand_in_client)
  [ -z "$windows" ] || targets+=(quorvix_stand_in_client_windows)
  cmake --build --preset dev --target "${targets[@]}" -j "$(nproc)"
  bin="$repo/build/dev/bin"
fi
if [ -n "$windows" ]; then
  if [ -n "${QUORVIX_DEMO_WINDOWS_BIN:-}" ]; then
    win_bin=$(cd "$QUORVIX_DEMO_WINDOWS_BIN" && pwd)
  else
    bash scripts/setup-windows.sh
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target quorvix -j "$(nproc)"
    win_bin="$repo/build/windows/bin"
  fi
  export WINEPREFIX="${QUORVIX_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvix-wine}"
  # The web view needs mshtml loaded, even without an engine behind it.
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe=d"
  bash scripts/wine-prefix.sh
fi
# A path as the launcher spells it: wine's drive Z: is the root.
native() {
  if [ -n "$windows" ]; then
    local p="Z:$1"
    printf '%s' "${p//\//\\}"
  else
    printf '%s' "$1"
  fi
}
# The same, escaped for a JSON text.
native_json() {
  local p
  p=$(native "$1")
  printf '%s' "${p//\\/\\\\}"
}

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
  if [ -n "$windows" ]; then timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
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
# The operator's list, update and login side: a server list (GBK, wrapped with
# this build's markers) and the update manifest served from the demo folder, a
# client program with its data block, and a login server with an account store.
# The component Load.dll is served slowly (generated bytes), so the update
# window shows a transfer under way.
list_port=$(free_port)
release_port=$(free_port)
login_port=$(free_port)
www="http://127.0.0.1:$list_port"
client_url="http://127.0.0.1:$release_port/c/Client.exe"
mkdir -p "$demo/www"
# make_list NAME SERVER...: a wrapped list NAME.txt of the servers ("group|name").
make_list() {
  local name=$1
  shift
  printf '[Setup]\r\nKey=demo\r\n' >"$demo/www/$name-utf8.txt"
  for server in "$@"; do
    printf -- '-1,-1=%s|x|127.0.0.1|%s|1|127.0.0.1|%s\r\n' "$server" "$login_port" "$login_port" >>"$demo/www/$name-utf8.txt"
  done
  printf '[expand]\r\n电信专区=1\r\n网通专区=1\r\n' >>"$demo/www/$name-utf8.txt"
  iconv -f UTF-8 -t GBK "$demo/www/$name-utf8.txt" >"$demo/www/$name-gbk.txt"
  QUORVIX_SETTINGS= "$bin/quorvix-tool" list wrap "$demo/www/$name-gbk.txt" "$demo/www/$name.txt"
}
# The default game has a list of its own, so the walk below can tell the picked
# game's tree (five rows) from the one shown at start (three rows).
make_list list "电信专区|龙城一区" "电信专区|龙城二区" "网通专区|沙城一区"
make_list list-home "电信专区|热血一区" "电信专区|热血二区"
component_size=2097152
component_md5=$(python3 -c '
import hashlib, sys
n = int(sys.argv[1])
print(hashlib.md5(bytes(97 + i % 26 for i in range(n))).hexdigest().upper())' "$component_size")
cat >"$demo/www/files.json" <<EOF
{"updatetime": "2026-12-15", "load_dll_md5": "$component_md5",
 "load_dll_downurl": "$www/_t/slow?size=$component_size&chunk=32768&delay_ms=60"}
EOF
# The client program must be large enough to count as a download (30 KiB).
client_program="MZ$(head -c 40960 /dev/zero | tr '\0' '.')"
# Field 23 names the client's settings file; 16, 17 and 19 its display values.
fields='"0","0","0","0","0","0","0","0","0","0","0","0","0","0","0","0","1","0","0","32","0","0","0","mir.ini","0","0"'
games=""
n=0
while IFS='|' read -r name intro opens icon; do
  n=$((n + 1))
  list=list.txt
  [ "$n" = 1 ] && list=list-home.txt
  games="$games
    {\"id\": \"$n\", \"gamename\": \"$name\", \"introduce\": \"$intro\", \"opentime\": \"$opens\", \"icon\": \"$icon\",
     \"orderby\": \"$((105 - 5 * n))\", \"bgimage\": \"1\", \"m2\": \"0\", \"serverlist\": \"$www/$list\",
     \"gamedata\": \"$client_url\", \"webhome\": \"https://quorvix.example/$n\"},"
done <<'GAMES'
热血传奇|经典1.76复古版本 原汁原味|今日 13:00|2
龙城霸业|三职业平衡 装备全靠打|今日 19:00|1
王者传奇|超变版本 一刀九九九|明日 10:00|3
沙城争霸|每晚攻沙 激情不断|已开放|0
屠龙之刃|散人福利 打金服|今日 20:00|1
裁决之杖|怀旧服 合击版本|昨日 18:00|0
玛法大陆|微变版本 经验加倍|今日 15:00|2
盟重英雄|公益服 免费畅玩|今日 21:00|0
比奇风云|复古微变 长久稳定|明日 09:00|0
赤月传说|新区火爆开启中|今日 22:00|1
GAMES
cat >"$demo/scenario.json" <<EOF
{"web": {"http_port": $list_port, "root": "$demo/www"},
 "release": {"http_port": $release_port, "clients": [{"path": "/c/Client.exe", "program": "$client_program", "fields": [$fields]}]},
 "login": {"port": $login_port, "accounts": [{"account": "demo", "password": "demo123"}]},
 "catalogue": {"http_port": $web_port, "uid": "1001",
  "config": {"gg": "欢迎来到 Quorvix 演示服！今晚八点新区开放，敬请期待。", "smrz": "0", "kfurl": "https://quorvix.example/kf"},
  "games": [$games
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
# The update host is the web service: files.json over HTTPS (the testbed's own
# certificate) and plain HTTP.
read -r web_https ca_file < <(python3 -c '
import json, sys
p = json.load(open(sys.argv[1]))
print(p["web"]["https"], p["ca_file"])' "$demo/ports.json")
# The files a launcher carries for its mode-0 client: the stand-in client,
# which reports what it was started with into the demo folder.
mkdir -p "$demo/carried"
stand_in="$bin/stand-in"
[ -z "$windows" ] || stand_in="$bin/stand-in-windows"
cp "$stand_in/Client.dat" "$demo/carried/Client.dat"
cat >"$demo/open.sh" <<EOF
#!/bin/sh
echo "\$1" >>"$demo/opened.txt"
EOF
chmod 700 "$demo/open.sh"
# A Windows program opens addresses itself (no opener script), and Windows' TLS
# matches no IP address: the testbed's certificate names localhost.
update_host="127.0.0.1"
opener=", \"address_opener\": \"$demo/open.sh\""
if [ -n "$windows" ]; then
  update_host="localhost"
  opener=""
fi
cat >"$demo/settings.json" <<EOF
{"install_roots": ["$(native_json "$demo/root")"], "temp_dir": "$(native_json "$demo/tmp")",
 "website_url": "https://quorvix.example", $catalogue,
 "update_host": "$update_host:$web_https", "update_http_port": $list_port, "ca_file": "$(native_json "$ca_file")",
 "carried_client_dir": "$(native_json "$demo/carried")"$opener}
EOF
export QUORVIX_SETTINGS QUORVIX_CLIENT_REPORT
QUORVIX_SETTINGS=$(native "$demo/settings.json")
QUORVIX_CLIENT_REPORT=$(native "$demo/client-report.json")
report="$demo/client-report.json"
# The player downloads a personalised launcher; on its first run it installs
# itself into the install root and starts from there.
program="$bin/quorvix" launcher="$demo/download/quorvix" installed="$demo/root/$folder/quorvix"
if [ -n "$windows" ]; then
  program="$win_bin/quorvix.exe" launcher="$launcher.exe" installed="$installed.exe"
fi
rm -rf "$demo/download" "$demo/root/$folder" "$report" "$report.exit"
mkdir -p "$demo/download"
QUORVIX_SETTINGS="$demo/settings.json" "$bin/quorvix-tool" personalise --uid 1001 --game 1 --folder "$folder" \
  "$program" "$launcher"
export HOME="$demo/home" XDG_RUNTIME_DIR="$demo/tmp" TMPDIR="$demo/tmp"

# True while the installed launcher runs (under wine: a process whose first
# argument is its Windows name).
installed_native=$(native "$installed")
installed_running() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$installed" ] && return 0
    [ -n "$windows" ] && [ "$(tr '\0' '\n' <"$p/cmdline" 2>/dev/null | head -n 1)" = "$installed_native" ] && return 0
  done
  return 1
}
runner=()
[ -z "$windows" ] || runner=(/usr/lib/wine/wine64)

if [ -n "${DISPLAY:-}" ]; then
  echo "demo: starting the launcher from $launcher (close it to end the demo)"
  # The stand-in client plays for a minute, then the launcher comes back.
  export QUORVIX_CLIENT_LIFETIME_MS=60000
  "${runner[@]}" "$launcher"
  # The installed copy it started runs on its own; the services stay up until it ends.
  for _ in $(seq 100); do installed_running && break; sleep 0.2; done
  while installed_running; do sleep 1; done
  exit 0
fi

# No display: run under Xvfb and walk the journey through the automation channel.
# The socket (the Windows launcher: its address file) lives in a folder of its
# own that is kept private (0700); screenshots may replace the files of an
# earlier run only in the shots folder.
address="$demo/automation/quorvix.sock"
if [ -n "$windows" ]; then
  address="$demo/automation/quorvix.json"
  rm -rf "$demo/automation"
  mkdir -m 700 "$demo/automation"
fi
QUORVIX_AUTOMATION=$(native "$address")
QUORVIX_AUTOMATION_SHOTS=$(native "$demo/screenshots")
export QUORVIX_AUTOMATION QUORVIX_AUTOMATION_SHOTS
export QUORVIX_DEMO_LAUNCHER="$launcher" QUORVIX_DEMO_INSTALLED="$installed" QUORVIX_DEMO_SHOTS="$demo/screenshots"
export QUORVIX_DEMO_ADDRESS="$address" QUORVIX_DEMO_REPORT="$report" QUORVIX_DEMO_WINDOWS="$windows"
export QUORVIX_DEMO_INSTALLED_NATIVE="$installed_native" QUORVIX_DEMO_WWW="$www" QUORVIX_DEMO_CLIENT_URL="$client_url"
export QUORVIX_CLIENT_LIFETIME_MS=120000
rm -f "$demo"/screenshots/*.png
# Wine's desktop takes the display of its session's first program: the walk
# starts a session of the prefix on its own X server.
if [ -n "$windows" ]; then timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
xvfb-run -a -s "-screen 0 1280x800x24" python3 - <<'PY'
import json, os, socket, subprocess, sys, time, urllib.parse

launcher = os.environ["QUORVIX_DEMO_LAUNCHER"]
installed = os.environ["QUORVIX_DEMO_INSTALLED"]
installed_native = os.environ["QUORVIX_DEMO_INSTALLED_NATIVE"]
shots = os.environ["QUORVIX_DEMO_SHOTS"]
path = os.environ["QUORVIX_DEMO_ADDRESS"]
report = os.environ["QUORVIX_DEMO_REPORT"]
windows = bool(os.environ["QUORVIX_DEMO_WINDOWS"])
runner = ["/usr/lib/wine/wine64"] if windows else []

def native(p):
    return "Z:" + p.replace("/", "\\") if windows else p
MAIN, UPDATE, MESSAGE, REG, EDIT = "1w7WinFrom", "from_update", "from_message", "from_reguser", "from_editpassword"

def installed_pids():
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    first = f.read().split(b"\0")[0].decode("utf-8", "replace")
                if os.readlink("/proc/%s/exe" % entry) == installed or (windows and first == installed_native):
                    pids.append(int(entry))
            except OSError:
                pass
    return pids

def stop_all():
    open(report + ".exit", "w").close()
    for pid in installed_pids():
        try:
            os.kill(pid, 9)
        except OSError:
            pass

def fail(why):
    stop_all()
    sys.exit("demo: " + why)

# The downloaded copy installs itself, starts the installed one and ends.
first = subprocess.Popen(runner + [launcher])
try:
    if first.wait(timeout=60) != 0:
        fail("the downloaded launcher did not install itself")
except subprocess.TimeoutExpired:
    first.kill()
    fail("the downloaded launcher did not end after installing itself")
print("demo: installed and relaunched from " + installed)

deadline = time.time() + 60
conn = None
while conn is None:
    if time.time() > deadline:
        fail("the installed launcher did not open its automation channel")
    try:
        if windows:
            # The address file: a loopback port and the token that admits.
            with open(path, encoding="utf-8") as f:
                found = json.load(f)
            conn = socket.create_connection(("127.0.0.1", found["port"]), timeout=40)
            conn.sendall((json.dumps({"token": found["token"]}) + "\n").encode())
            if not json.loads(conn.makefile("r", encoding="utf-8").readline()).get("ok"):
                fail("the launcher refused the token of its address file")
        else:
            conn = socket.socket(socket.AF_UNIX)
            conn.settimeout(40)
            conn.connect(path)
    except (OSError, ValueError, KeyError):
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

def control(window, name):
    for c in ask(op="model", window=window).get("controls", []):
        if c["name"] == name:
            return c
    return {}

def wait(what, probe, limit=60):
    deadline = time.time() + limit
    while not probe():
        if time.time() > deadline:
            fail(what)
        time.sleep(0.1)

def shot(name, window=MAIN):
    ask(op="idle")
    target = os.path.join(shots, name)
    if not ask(op="screenshot", window=window, path=native(target))["ok"]:
        fail("no screenshot " + name)
    print("demo: " + target)

# 1. The games page from the database, the default game current (under wine:
# no page, its loading cover stays).
wait("the main window did not become ready",
     lambda: ask(op="model", window=MAIN).get("focus") == "_开始游戏" and
     (windows or not control(MAIN, "图片框4").get("visible", True)))
time.sleep(1.0)  # let the page's pictures settle
shot("1-games-page.png")

# 2. A game picked on the page; its server list fills the tree; a server chosen.
if windows:
    # What the page's link calls, WebCmd(...), as the address it navigates to.
    args = ["龙城霸业", "2", os.environ["QUORVIX_DEMO_WWW"] + "/list.txt", os.environ["QUORVIX_DEMO_CLIENT_URL"], "0", ""]
    ask(op="load_url", url="quorvix-cmd:" + "%1F".join(urllib.parse.quote(a, safe="-_.!~*'()") for a in args))
else:
    ask(op="script", js="document.querySelectorAll('.new_list_row > a')[1].click();")
wait("the game picked on the page did not become current", lambda: control(MAIN, "_游戏名称").get("text") == "龙城霸业")
wait("the server tree did not fill", lambda: len(control(MAIN, "_列表框").get("tree", [])) >= 5)
ask(op="tree", event="select", index=1)
wait("the login server did not answer", lambda: control(MAIN, "_开始游戏").get("enabled"))
shot("2-server-tree.png")

# 3. Start: the update window downloads the component and the client.
ask(op="click", window=MAIN, control="_开始游戏")
wait("the update window did not show a transfer",
     lambda: "/s" in control(UPDATE, "_传输速度").get("text", "") and control(UPDATE, "_剩余时间").get("text", "--:--") not in ("", "--:--"))
time.sleep(0.5)
shot("3-update-window.png")

# 4. The stand-in client started with its start data; the launcher stepped aside.
wait("the client did not start", lambda: os.path.exists(report), 120)
time.sleep(1.0)
with open(report, encoding="utf-8") as f:
    started = json.load(f)
print("demo: client started in %s with %s" % (started.get("working_dir"), started.get("args")))
# The whole screen: the stand-in client's window (top left, titled with the
# list signature) over the launcher, captioned with what the client reported.
target = os.path.join(shots, "4-client-started.png")
settings = started.get("settings", {}).get("mir.ini", {}).get("text", "")
caption = "\n".join([
    "客户端已启动 (左上角窗口: %s)" % started.get("window_title", ""),
    "目录: %s" % started.get("working_dir", ""),
    "参数: %s    Client.lib: %s 字节" % (" ".join(started.get("args", [])), started.get("client_lib", {}).get("size", 0)),
    "mir.ini: " + " ".join(line for line in settings.splitlines() if line.startswith(("Caption", "WindowMode", "BitCount"))),
])
subprocess.run(["import", "-window", "root", target], check=False)
caption = caption.replace("\\", "\\\\")  # -annotate reads backslash escapes (Windows folders)
subprocess.run(["convert", target, "-font", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "-pointsize", "18",
                "-fill", "white", "-undercolor", "#000000c0", "-gravity", "southwest", "-annotate", "+12+12", caption,
                target], check=False)
print("demo: " + target)
open(report + ".exit", "w").close()
if not windows:  # a Windows process id names no Linux process
    client_pid = started.get("pid", 0)
    wait("the client did not end", lambda: not os.path.exists("/proc/%d" % client_pid), 30)
time.sleep(2.0)  # the process watch brings the launcher back

# 5. Registration of a new account. The launch let go of the login server; back
# from the client the launcher checks the server still chosen again by itself.
wait("the login server did not answer again", lambda: control(MAIN, "_注册帐号").get("enabled"))
ask(op="click", window=MAIN, control="_注册帐号")
wait("the registration window did not open", lambda: ask(op="model", window=REG).get("shown"))
for name, text in [("_游戏账号", "player1"), ("_密码1", "secret1"), ("_密码2", "secret1"), ("_真实姓名", "李四"),
                   ("_生日", "1991/2/3"), ("_问题1", "我的家乡"), ("_答案1", "龙城"), ("_问题2", "我的宠物"),
                   ("_答案2", "小白")]:
    ask(op="set_text", window=REG, control=name, text=text)
wait("the registration could not be sent", lambda: control(REG, "_确定_不实名").get("enabled"))
shot("5-registration.png")
ask(op="click", window=REG, control="_确定_不实名")

# 6. The login server's answer in the message window.
wait("no answer to the registration", lambda: ask(op="model", window=MESSAGE).get("shown"))
shot("6-message.png")
ask(op="key", window=MESSAGE, control="", code=13)

# The password changed too.
ask(op="click", window=MAIN, control="_修改密码")
wait("the password window did not open", lambda: ask(op="model", window=EDIT).get("shown"))
for name, text in [("编辑框2", "player1"), ("编辑框3", "secret1"), ("编辑框4", "secret2"), ("编辑框5", "secret2")]:
    ask(op="set_text", window=EDIT, control=name, text=text)
ask(op="click", window=EDIT, control="_修改密码确定")
wait("no answer to the password change", lambda: ask(op="model", window=MESSAGE).get("shown"))
print("demo: " + control(MESSAGE, "标签1").get("text", ""))
ask(op="key", window=MESSAGE, control="", code=13)

# The close button ends the launcher at once: no answer comes back.
stream.write(json.dumps({"op": "click", "window": MAIN, "control": "_关闭"}, ensure_ascii=False) + "\n")
stream.flush()
wait("the launcher did not close", lambda: not installed_pids(), 20)
print("demo: screenshots in " + shots)
PY
