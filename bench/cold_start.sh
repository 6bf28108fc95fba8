#!/usr/bin/env bash
# Cold start: the launcher (personalised like the demo, nothing to talk to) until
# it answers on its automation channel, against a bare wxWidgets + wxWebView
# program built here from a few lines of C++ that opens a window of the same size
# and loads a page, until the page has loaded. Both under one Xvfb, alternating,
# best of RUNS. Also the CPU time of each main process at that moment
# (/proc/<pid>/stat; the browser engine's helper processes are not counted on
# either side). Targets: time within 1.3x, CPU within 1.5x.
# Then the resident memory of each main process once it has been idle for
# SETTLE seconds (default 3), reported beside the other figures (no target).
# The last lines of output are the machine-readable results (see bench/run.sh).
set -euo pipefail
bin=$(cd "${1:-build/release/bin}" && pwd)
runs="${RUNS:-5}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/bare.cpp" <<'CPP'
#include <cstdio>
#include <wx/wx.h>
#include <wx/webview.h>
class Bare : public wxApp {
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(1280, 728));
    auto* web = wxWebView::New(frame, wxID_ANY);
    web->Bind(wxEVT_WEBVIEW_LOADED, [](wxWebViewEvent&) { std::puts("ready"); std::fflush(stdout); });
    web->LoadURL(argv[1]);
    frame->Show();
    return true;
  }
};
wxIMPLEMENT_APP(Bare);
CPP
# shellcheck disable=SC2046
g++ -O2 -std=c++20 "$work/bare.cpp" -o "$work/bare" $(wx-config --cxxflags --libs std,webview)
cat >"$work/page.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><title>games</title></head>
<body style="background:#16161b;color:#ddd"><h1>游戏列表</h1><p>quorvix</p></body></html>
HTML

folder="QuorvixCold"
mkdir -p "$work/root/$folder" "$work/tmp" "$work/home"
chmod 700 "$work/tmp"
cat >"$work/settings.json" <<JSON
{"install_roots": ["$work/root"], "temp_dir": "$work/tmp", "website_url": "https://quorvix.example"}
JSON
export QUORVIX_SETTINGS="$work/settings.json"
launcher="$work/root/$folder/quorvix"
"$bin/quorvix-tool" personalise --uid 1001 --game 1 --folder "$folder" "$bin/quorvix" "$launcher"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/tmp"
export QUORVIX_COLD_LAUNCHER="$launcher" QUORVIX_COLD_BARE="$work/bare" QUORVIX_COLD_PAGE="file://$work/page.html"
export QUORVIX_COLD_SOCKET="$work/automation/quorvix.sock" QUORVIX_COLD_RUNS="$runs" QUORVIX_COLD_SETTLE="${SETTLE:-3}"
xvfb-run -a -s "-screen 0 1280x800x24" python3 - <<'PY'
import os, socket, subprocess, sys, time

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

def bare(idle=0.0):
    start = time.monotonic()
    p = subprocess.Popen([os.environ["QUORVIX_COLD_BARE"], os.environ["QUORVIX_COLD_PAGE"]],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if p.stdout.readline().strip() != "ready":
        sys.exit("cold: the bare program did not load its page")
    took, cpu = time.monotonic() - start, cpu_of(p.pid)
    time.sleep(idle)
    rss = rss_of(p.pid)
    p.kill(); p.wait()
    return took, cpu, rss

def launcher(idle=0.0):
    path = os.environ["QUORVIX_COLD_SOCKET"]
    env = dict(os.environ, QUORVIX_AUTOMATION=path)
    start = time.monotonic()
    p = subprocess.Popen([os.environ["QUORVIX_COLD_LAUNCHER"]], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = start + 60
    while True:
        if time.monotonic() > deadline or p.poll() is not None:
            p.kill()
            sys.exit("cold: the launcher did not answer")
        try:
            s = socket.socket(socket.AF_UNIX)
            s.connect(path)
            s.sendall(b'{"op":"model","window":"1w7WinFrom"}\n')
            if s.makefile().readline():
                break
        except OSError:
            time.sleep(0.005)
    took, cpu = time.monotonic() - start, cpu_of(p.pid)
    time.sleep(idle)
    rss = rss_of(p.pid)
    p.kill(); p.wait()
    return took, cpu, rss

runs = int(os.environ["QUORVIX_COLD_RUNS"])
b = [bare() for _ in range(1)]  # warm the page cache and the engine's caches
b, l = [], []
for _ in range(runs):
    b.append(bare())
    l.append(launcher())
bt, bc = min(x[0] for x in b), min(x[1] for x in b)
lt, lc = min(x[0] for x in l), min(x[1] for x in l)
print(f"cold start: launcher {lt:.3f}s ({lc:.2f}s CPU), bare wxWebView program {bt:.3f}s ({bc:.2f}s CPU); "
      f"ratio {lt / bt:.2f} (target <= 1.3), CPU {lc / bc:.2f} (target <= 1.5)")
lm, bm = launcher(settle)[2], bare(settle)[2]
print(f"idle resident memory: launcher {lm:.1f} MiB, bare wxWebView program {bm:.1f} MiB; ratio {lm / bm:.2f}")
print(f"BENCH\tlauncher start until it answers vs bare wxWebView page (s)\t{lt:.3f}\t{bt:.3f}\t{lt / bt:.2f}\t<= 1.3 (bare)")
print(f"BENCH\tstart-up CPU vs bare wxWebView page (s)\t{lc:.2f}\t{bc:.2f}\t{lc / bc:.2f}\t<= 1.5 (bare)")
print(f"BENCH\tidle resident memory vs bare wxWebView page (MiB)\t{lm:.1f}\t{bm:.1f}\t{lm / bm:.2f}\t- (bare)")
sys.exit(0 if lt / bt <= 1.3 and lc / bc <= 1.5 else 1)
PY
