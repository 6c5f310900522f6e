#!/usr/bin/env bash
# The table window over a folder of data files of about 4 KiB, beside `lirn-header catalog` of
# the same folder. Not a test: it prints figures to compare with the targets (every row shown
# within 1.5x of catalog, first rows within 200 ms, sort and filter under 100 ms, memory under
# 64 MiB beyond a minimal Qt Widgets program: the "peak before opening" line is the window with
# no rows). Then the save: SAVE_FILES (1000) of the files with their Comment changed, written by
# the table's "保存" and, on a copy, by `lirn-header apply` of a catalogue with the same edit
# (target: the table within 1.2x of apply). Both write through the safe writer, whose flushes are
# most of the time on a disk: BENCH_DIR=/dev/shm shows the work of the programs alone.
#   bench/table/run.sh [BIN]   BIN: a build's bin folder holding lirn-header and bench_table
#                              and startup_minimal (built with LHP_BENCH=ON); without it a
#                              Release tree is built in
#                              build-bench. FILES (10000) sets the number of files, BENCH_DIR
#                              (/var/tmp) where they are made.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -ge 1 ]; then
    bin=$(realpath "$1")
else
    "$top/scripts/build" "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DLHP_GUI=ON \
        -DLHP_BENCH=ON -DBUILD_TESTING=OFF
    bin="$top/build-bench/bin"
fi
files=${FILES:-10000}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/lhp-table-XXXXXX")
trap 'rm -rf "$work"' EXIT
data="$work/data"

# The same files as the catalogue benchmark (bench/songs.py); every 50th file holds a repeated
# Title (a finding).
python3 "$top/bench/songs.py" --findings-every 50 "$data" "$files"

cat "$data"/* >/dev/null # into the page cache, for both
start=$(date +%s%N)
"$bin/lirn-header" catalog "$data" >/dev/null
catalog_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "files                $files"
echo "lirn-header catalog  $catalog_ms ms"
QT_QPA_PLATFORM=offscreen "$bin/bench_table" "$data"
# The yardstick for memory: the minimal Qt Widgets program of the start-up benchmark, its peak
# once its window is up.
QT_QPA_PLATFORM=offscreen "$bin/startup_minimal" 2>/dev/null &
minimal=$!
sleep 2
echo "minimal Qt Widgets program peak  $(awk '/^VmHWM/ {print $2}' "/proc/$minimal/status") KiB"
kill "$minimal"
wait "$minimal" || true

# The save: the same files, the same edit, the table beside apply.
save_files=${SAVE_FILES:-1000}
mkdir "$work/save-table" "$work/save-apply"
python3 - "$data" "$save_files" "$work" <<'PY'
import os, shutil, sys
data, count, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
names = sorted(os.listdir(data))[:count]
with open(os.path.join(work, "edits.csv"), "w", newline="") as f:
    f.write("file,Comment\r\n")
    for name in names:
        shutil.copy(os.path.join(data, name), os.path.join(work, "save-table"))
        shutil.copy(os.path.join(data, name), os.path.join(work, "save-apply"))
        f.write("%s,edited\r\n" % os.path.join(work, "save-apply", name))
PY
sync
start=$(date +%s%N)
"$bin/lirn-header" apply --quiet "$work/edits.csv" >/dev/null
apply_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "lirn-header apply ($save_files files)  $apply_ms ms"
sync
QT_QPA_PLATFORM=offscreen "$bin/bench_table" --save "$work/save-table" edited
cmp -s <(cat "$work/save-table"/*) <(cat "$work/save-apply"/*) ||
    echo "the table and apply wrote different bytes" >&2
