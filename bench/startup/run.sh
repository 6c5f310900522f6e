#!/usr/bin/env bash
# Start-up of the desktop program beside a minimal Qt Widgets program, and opening a 64 MiB data
# file whose Comment value is never closed. Not a test: it prints figures to compare with the
# targets in README.md.
#   bench/startup/run.sh [RUNS]     builds a Release tree in build-startup; RUNS of each (20)
#
# How it measures. Both programs run unchanged, on a private Xvfb with no window manager, started
# the same way by window_timer (window_timer.cpp), which watches the X server from outside:
#   map    from the moment before the program is spawned to the map of its main window;
#   ready  to the program's answer to a _NET_WM_PING sent at that map. The answer comes from the
#          program's event loop after it handled the map's Expose, so the window has been
#          painted once and takes input: this is the start-up figure compared (target: within
#          1.3 times the minimal program's median).
# The two programs take turns, run by run, so that a busy machine weighs on both alike; files
# are in the page cache (a warm start).
# The large file is opened from the command line: map and ready then include the load. After
# that, a click on the menu bar (menu open: the popup is mapped; menu close: a second click
# unmaps it) and a key typed into the Title box (handled: a ping after it is answered) show that
# the window stays usable; peak memory is the program's VmHWM.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-20}
build="$top/build-startup"
"$top/scripts/install-deps"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLHP_GUI=ON -DLHP_BENCH=ON \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target lirn-header-project startup_minimal window_timer

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/lhp-startup-XXXXXX")
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Copies, and a configuration folder of this run's own, so that no settings file of the user's is
# read (the program is ended with SIGTERM and writes none).
mkdir -p "$work/bin" "$work/runtime"
chmod 700 "$work/runtime"
cp "$build/bin/lirn-header-project" "$build/bin/startup_minimal" "$work/bin/"
timer="$build/bin/window_timer"

Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 3>"$work/display" \
    2>"$work/xvfb.log" &
server=$!
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CONFIG_HOME="$work/config" \
    LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_STYLE_OVERRIDE

minimal() { "$timer" --title "Startup Minimal" -- "$work/bin/startup_minimal"; }
program() { "$timer" --title "Lirn Header Project" -- "$work/bin/lirn-header-project"; }
# The menu bar's first title, then the Title box, in window coordinates.
large() {
    "$timer" --title "Lirn Header Project" --menu 25,10 --type 200,52 --timeout 300 -- \
        "$work/bin/lirn-header-project" "$work/big.lir"
}

echo "== start-up: $runs runs each, taking turns (after 3 warm-up runs each)"
for _ in 1 2 3; do
    minimal >/dev/null
    program >/dev/null
done
for _ in $(seq "$runs"); do
    minimal >>"$work/minimal.txt"
    program >>"$work/program.txt"
done

echo "== a 64 MiB data file whose Comment value is never closed"
python3 - "$work/big.lir" <<'PY'
import sys
lines = [b"A t120 v13 o4 l8 cdefgab>c<bagfedc r4 [cegb]2 \r\n",
         "; 第二主題 ～ 再現部へ\r\n".encode("cp932"),
         b"D o5 l16 ggffeeddc8r8 ggffeeddc8r8 q6 cdecdefg \r\n"]
block = b"".join(lines[i % 3] for i in range(3000))
with open(sys.argv[1], "wb") as f:
    f.write(';*Title"大きなファイル"\r\n;*Comment"'.encode("cp932"))
    written = 0
    while written < 64 << 20:
        f.write(block)
        written += len(block)
PY
large >/dev/null
for _ in 1 2 3 4 5; do
    large >>"$work/big.txt"
done

python3 - "$work" <<'PY'
import os, statistics, sys
work = sys.argv[1]

def load(name):
    rows = []
    with open(os.path.join(work, name)) as f:
        for line in f:
            rows.append({k: float(v) for k, v in (item.split("=") for item in line.split())})
    return rows

def table(title, measures):
    print(f"\n{title}\n\n| measure | median | mean | min | max | unit |\n|---|---|---|---|---|---|")
    for label, rows, key in measures:
        values, unit = [r[key] for r in rows], "ms"
        if key == "peak_rss_kib":
            values, unit = [v / 1024 for v in values], "MiB"
        print(f"| {label} | {statistics.median(values):.1f} | {statistics.mean(values):.1f} "
              f"| {min(values):.1f} | {max(values):.1f} | {unit} |")

minimal, program, big = load("minimal.txt"), load("program.txt"), load("big.txt")
table(f"Start-up, {len(minimal)} runs each", [
    ("minimal Qt Widgets program: map", minimal, "map_ms"),
    ("minimal Qt Widgets program: ready", minimal, "ready_ms"),
    ("lirn-header-project: map", program, "map_ms"),
    ("lirn-header-project: ready", program, "ready_ms"),
    ("minimal program: peak memory", minimal, "peak_rss_kib"),
    ("lirn-header-project: peak memory", program, "peak_rss_kib")])
ratio = (statistics.median(r["ready_ms"] for r in program)
         / statistics.median(r["ready_ms"] for r in minimal))
print(f"\nready, lirn-header-project / minimal program (medians): {ratio:.2f} (target 1.3 at most)")
table(f"Opening the 64 MiB file from the command line, {len(big)} runs", [
    ("map (the load included)", big, "map_ms"),
    ("ready (the load included)", big, "ready_ms"),
    ("then: click on the menu bar, popup shown", big, "menu_open_ms"),
    ("then: second click, popup gone", big, "menu_close_ms"),
    ("then: key typed into the Title box, handled", big, "key_ms"),
    ("peak memory", big, "peak_rss_kib")])
PY
