#!/usr/bin/env bash
# The launcher showing its games page against a bare wxWidgets + wxWebView
# program showing the same page. Both sides load the same page address, the games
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
# MEASURE=start (default): alternating, RUNS pairs (default 5), medians of
#   - the time to the page;
#   - the CPU time of each main process at that moment (/proc/<pid>/stat, all its
#     threads; the browser engine's helper processes are not counted on either
#     side);
#   - the resident memory of each main process once it has shown the page and
#     been idle for SETTLE seconds (default 3).
#   Goals: time <= 1.1x, CPU <= 1.3x, memory <= 1.1x.
# MEASURE=idle (bench/idle_wakeups.sh): alternating, RUNS pairs, each side shows
#   the page, idles SETTLE seconds, then its main process's voluntary context
#   switches (all threads, /proc/<pid>/task/*/status) are counted over
#   IDLE_SECONDS (default 5); the helper processes' figure is printed beside it.
#   Goal: wake-ups per second <= 1.05x the bare program's (medians).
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
export QUORVIX_COLD_MEASURE="${MEASURE:-start}" QUORVIX_COLD_IDLE="${IDLE_SECONDS:-5}"
xvfb-run -a -s "-screen 0 1280x800x24" python3 - << 'PY'
import glob, os, statistics, subprocess, sys, time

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

def descendants(pid):
    kids = []
    for path in glob.glob(f"/proc/{pid}/task/*/children"):
        try:
            with open(path) as f:
                kids += [int(k) for k in f.read().split()]
        except OSError:
            pass  # a thread that ended meanwhile
    return kids + [d for k in kids for d in descendants(k)]

def switches(pids):
    total = 0
    for pid in pids:
        for status in glob.glob(f"/proc/{pid}/task/*/status"):
            try:
                with open(status) as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches:"):
                            total += int(line.split()[1])
            except OSError:
                pass
    return total

settle = float(os.environ["QUORVIX_COLD_SETTLE"])
idle_seconds = float(os.environ["QUORVIX_COLD_IDLE"])
page = os.environ["QUORVIX_COLD_PAGE"]

# What is measured once a side shows its page: (rss MiB) after SETTLE, or
# (main wake-ups/s, helpers' wake-ups/s) over IDLE_SECONDS after SETTLE.
def after_shown(p, what):
    if what is None:
        return None
    time.sleep(settle)
    if what == "rss":
        return rss_of(p.pid)
    helpers = descendants(p.pid)
    before, before_h = switches([p.pid]), switches(helpers)
    time.sleep(idle_seconds)
    return ((switches([p.pid]) - before) / idle_seconds, (switches(helpers) - before_h) / idle_seconds)

def bare(what=None):
    start = time.monotonic()
    p = subprocess.Popen([os.environ["QUORVIX_COLD_BARE"], page],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if p.stdout.readline().strip() != "ready":
        sys.exit("cold: the bare program did not load its page")
    took, cpu = time.monotonic() - start, cpu_of(p.pid)
    extra = after_shown(p, what)
    p.kill(); p.wait()
    return took, cpu, extra

# The launcher's document-ready handler writes this line (the log is opt-in).
shown = b"catalogue: page shown\n"

def launcher(what=None):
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
    extra = after_shown(p, what)
    p.kill(); p.wait()
    return took, cpu, extra

runs = int(os.environ["QUORVIX_COLD_RUNS"])
measure = os.environ["QUORVIX_COLD_MEASURE"]
bare(); launcher()  # warm the page cache and the engine's caches
med = statistics.median
load = " ".join(f"{x:.1f}" for x in os.getloadavg())
if measure == "idle":
    b, l = [], []
    for i in range(runs):
        b.append(bare("wake")[2])
        l.append(launcher("wake")[2])
        print(f"run {i + 1}: launcher {l[-1][0]:.1f}/s (helpers {l[-1][1]:.1f}/s), "
              f"bare {b[-1][0]:.1f}/s (helpers {b[-1][1]:.1f}/s)")
    lw, bw = med(x[0] for x in l), med(x[0] for x in b)
    lh, bh = med(x[1] for x in l), med(x[1] for x in b)
    print(f"load average at the end: {load}")
    print(f"idle wake-ups per second, page shown, medians of {runs}: launcher {lw:.1f} (helpers {lh:.1f}), "
          f"bare {bw:.1f} (helpers {bh:.1f}); ratio {lw / bw:.2f} (target <= 1.05), with helpers "
          f"{(lw + lh) / (bw + bh):.2f}")
    print(f"BENCH\tidle wake-ups per second, games page shown, vs bare wxWebView, same page\t{lw:.1f}\t{bw:.1f}\t"
          f"{lw / bw:.2f}\t<= 1.05 (bare)")
    sys.exit(0 if lw / bw <= 1.05 else 1)

b, l = [], []
for i in range(runs):
    b.append(bare("rss"))
    l.append(launcher("rss"))
    print(f"run {i + 1}: launcher {l[-1][0]:.3f}s ({l[-1][1]:.2f}s CPU, {l[-1][2]:.1f} MiB), "
          f"bare {b[-1][0]:.3f}s ({b[-1][1]:.2f}s CPU, {b[-1][2]:.1f} MiB)")
lt, bt = med(x[0] for x in l), med(x[0] for x in b)
lc, bc = med(x[1] for x in l), med(x[1] for x in b)
lm, bm = med(x[2] for x in l), med(x[2] for x in b)
print(f"load average at the end: {load}")
print(f"cold start to the games page (document ready), medians of {runs}: launcher {lt:.3f}s ({lc:.2f}s CPU), "
      f"bare wxWebView program {bt:.3f}s ({bc:.2f}s CPU); ratio {lt / bt:.2f} (target <= 1.1), "
      f"CPU {lc / bc:.2f} (target <= 1.3)")
print(f"idle resident memory after {settle:.0f} s: launcher {lm:.1f} MiB, bare {bm:.1f} MiB; ratio {lm / bm:.2f} "
      f"(target <= 1.1)")
print(f"BENCH\tlauncher start to games page shown vs bare wxWebView, same page (s)\t{lt:.3f}\t{bt:.3f}\t{lt / bt:.2f}\t<= 1.1 (bare)")
print(f"BENCH\tstart-up CPU to games page vs bare wxWebView, same page (s)\t{lc:.2f}\t{bc:.2f}\t{lc / bc:.2f}\t<= 1.3 (bare)")
print(f"BENCH\tidle resident memory, games page shown, vs bare wxWebView, same page (MiB)\t{lm:.1f}\t{bm:.1f}\t{lm / bm:.2f}\t<= 1.1 (bare)")
sys.exit(0 if lt / bt <= 1.1 and lc / bc <= 1.3 and lm / bm <= 1.1 else 1)
PY
