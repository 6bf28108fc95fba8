#!/usr/bin/env bash
# Cold start to the games page. Both sides load the same page address, the games
# page the testbed's catalogue serves on loopback (with its list pictures), and
# are measured to the same point, the browser engine's "document ready" of that
# page:
#  - the launcher, personalised like the demo and pointed at the testbed (web
#    mode: no database answers there), from its start until its diagnostics log
#    says the catalogue page was shown (written by the document-ready handler);
#    on the way it reads the default game and the configuration over HTTP and
#    builds its main window, as a player's start does;
#  - a bare wxWidgets + wxWebView program built here from a few lines of C++
#    that opens a window and loads the page address, until the page has loaded.
# Alternating, RUNS pairs (default 5); the median and the best of each side.
# Also the CPU time of each main process at that moment (/proc/<pid>/stat, all
# its threads; the browser engine's helper processes are not counted on either
# side). Targets: time within 1.3x, CPU within 1.5x (medians).
# Then the resident memory of each main process once it has been idle for
# SETTLE seconds (default 3), reported beside the other figures (no target).
# The last lines of output are the machine-readable results (see bench/run.sh).
set -euo pipefail
bin=$(cd "${1:-build/release/bin}" && pwd)
runs="${RUNS:-5}"
work=$(mktemp -d)
testbed_pid=
cleanup() {
  [[ -n "$testbed_pid" ]] && kill "$testbed_pid" 2> /dev/null && wait "$testbed_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/bare.cpp" << 'CPP'
#include <cstdio>
#include <wx/wx.h>
#include <wx/webview.h>
class Bare : public wxApp {
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(1280, 728));
    auto* web = wxWebView::New(frame, wxID_ANY);
    web->Bind(wxEVT_WEBVIEW_LOADED, [](wxWebViewEvent& e) {
      if (e.GetURL() == "about:blank") return;
      std::puts("ready");
      std::fflush(stdout);
    });
    web->LoadURL(argv[1]);
    frame->Show();
    return true;
  }
};
wxIMPLEMENT_APP(Bare);
CPP
# shellcheck disable=SC2046
g++ -O2 -std=c++20 "$work/bare.cpp" -o "$work/bare" $(wx-config --cxxflags --libs std,webview)

# The operator's side: a catalogue of ten games (Chinese names, a highlighted
# row, badges) on loopback.
python3 - "$work/scenario.json" << 'PY'
import json, sys
names = ["热血传奇", "复古传奇", "单职业传奇", "冰雪传奇", "合击版本", "迷失传奇", "轻变版本", "月卡版本", "神途", "微变版本"]
games = [{"id": str(i + 1), "gamename": n, "showname": n, "introduce": "经典版本 " + str(i + 1),
          "opentime": "2026-12-0" + str(1 + i % 9), "orderby": str(100 - i), "webhome": f"http://home.example/{i + 1}",
          "m2": "2" if i % 3 == 0 else "0", "icon": str(i % 4)} for i, n in enumerate(names)]
json.dump({"catalogue": {"uid": "1001", "config": {"smrz": "0", "gg": "欢迎"}, "games": games}},
          open(sys.argv[1], "w"), ensure_ascii=False)
PY
mkdir -p "$work/testbed"
"$bin/quorvix-testbed" --scenario "$work/scenario.json" --ports-file "$work/ports.json" --work-dir "$work/testbed" \
  > /dev/null 2> "$work/testbed.log" &
testbed_pid=$!
for _ in $(seq 200); do
  [[ -s "$work/ports.json" ]] && break
  sleep 0.05
done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["catalogue"]["http"])' "$work/ports.json") ||
  { echo "cold: the testbed did not start" >&2; cat "$work/testbed.log" >&2; exit 1; }
page="http://127.0.0.1:$port/gamelist?id=1001"

folder="QuorvixCold"
mkdir -p "$work/root/$folder" "$work/tmp" "$work/home"
chmod 700 "$work/tmp"
cat > "$work/settings.json" << JSON
{"install_roots": ["$work/root"], "temp_dir": "$work/tmp", "website_url": "https://quorvix.example",
 "db_host": "127.0.0.1:$port", "web_prefix": "http://"}
JSON
export QUORVIX_SETTINGS="$work/settings.json"
launcher="$work/root/$folder/quorvix"
"$bin/quorvix-tool" personalise --uid 1001 --game 1 --folder "$folder" "$bin/quorvix" "$launcher"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/tmp"
export QUORVIX_COLD_LAUNCHER="$launcher" QUORVIX_COLD_BARE="$work/bare" QUORVIX_COLD_PAGE="$page"
export QUORVIX_COLD_LOG="$work/launcher.log" QUORVIX_COLD_RUNS="$runs" QUORVIX_COLD_SETTLE="${SETTLE:-3}"
xvfb-run -a -s "-screen 0 1280x800x24" python3 - << 'PY'
import os, statistics, subprocess, sys, time

tick = os.sysconf("SC_CLK_TCK")
def cpu_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick  # utime + stime

def rss_of(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024  # MiB
    return 0.0

settle = float(os.environ["QUORVIX_COLD_SETTLE"])
page = os.environ["QUORVIX_COLD_PAGE"]

def bare(idle=0.0):
    start = time.monotonic()
    p = subprocess.Popen([os.environ["QUORVIX_COLD_BARE"], page],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if p.stdout.readline().strip() != "ready":
        sys.exit("cold: the bare program did not load its page")
    took, cpu = time.monotonic() - start, cpu_of(p.pid)
    time.sleep(idle)
    rss = rss_of(p.pid)
    p.kill(); p.wait()
    return took, cpu, rss

# The launcher's document-ready handler writes this line (the log is opt-in).
shown = b"catalogue: page shown\n"

def launcher(idle=0.0):
    log = os.environ["QUORVIX_COLD_LOG"]
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ, QUORVIX_LOG=log)
    start = time.monotonic()
    p = subprocess.Popen([os.environ["QUORVIX_COLD_LAUNCHER"]], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = start + 60
    seen = 0
    while True:
        if time.monotonic() > deadline or p.poll() is not None:
            p.kill()
            sys.exit("cold: the launcher did not show its games page")
        try:
            size = os.stat(log).st_size
        except OSError:
            size = 0
        if size != seen:
            seen = size
            with open(log, "rb") as f:
                if shown in f.read():
                    break
        time.sleep(0.001)
    took, cpu = time.monotonic() - start, cpu_of(p.pid)
    time.sleep(idle)
    rss = rss_of(p.pid)
    p.kill(); p.wait()
    return took, cpu, rss

runs = int(os.environ["QUORVIX_COLD_RUNS"])
bare(); launcher()  # warm the page cache and the engine's caches
b, l = [], []
for i in range(runs):
    b.append(bare())
    l.append(launcher())
    print(f"run {i + 1}: launcher {l[-1][0]:.3f}s ({l[-1][1]:.2f}s CPU), bare {b[-1][0]:.3f}s ({b[-1][1]:.2f}s CPU)")
med = lambda xs, k: statistics.median(x[k] for x in xs)
best = lambda xs, k: min(x[k] for x in xs)
lt, bt, lc, bc = med(l, 0), med(b, 0), med(l, 1), med(b, 1)
print(f"load average at the end: {os.getloadavg()[0]:.1f}")
print(f"cold start to the games page (document ready), medians of {runs}: launcher {lt:.3f}s ({lc:.2f}s CPU), "
      f"bare wxWebView program {bt:.3f}s ({bc:.2f}s CPU); ratio {lt / bt:.2f} (target <= 1.3), "
      f"CPU {lc / bc:.2f} (target <= 1.5)")
print(f"best of {runs}: launcher {best(l, 0):.3f}s ({best(l, 1):.2f}s CPU), "
      f"bare {best(b, 0):.3f}s ({best(b, 1):.2f}s CPU); ratio {best(l, 0) / best(b, 0):.2f}, "
      f"CPU {best(l, 1) / best(b, 1):.2f}")
lm, bm = launcher(settle)[2], bare(settle)[2]
print(f"idle resident memory: launcher {lm:.1f} MiB, bare wxWebView program {bm:.1f} MiB; ratio {lm / bm:.2f}")
print(f"BENCH\tlauncher start to games page shown vs bare wxWebView, same page (s)\t{lt:.3f}\t{bt:.3f}\t{lt / bt:.2f}\t<= 1.3 (bare)")
print(f"BENCH\tstart-up CPU to games page vs bare wxWebView (s)\t{lc:.2f}\t{bc:.2f}\t{lc / bc:.2f}\t<= 1.5 (bare)")
print(f"BENCH\tidle resident memory vs bare wxWebView page (MiB)\t{lm:.1f}\t{bm:.1f}\t{lm / bm:.2f}\t- (bare)")
sys.exit(0 if lt / bt <= 1.3 and lc / bc <= 1.5 else 1)
PY
