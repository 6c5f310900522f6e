#!/usr/bin/env bash
# The table window over a folder of data files of about 4 KiB, beside `lirn-header catalog` of
# the same folder. Not a test: it prints figures to compare with the targets (every row shown
# within 1.5x of catalog, first rows within 200 ms, sort and filter under 100 ms, memory under
# 64 MiB beyond a minimal Qt Widgets program: the "peak before opening" line is the window with
# no rows).
#   bench/table/run.sh [BIN]   BIN: a build's bin folder holding lirn-header and bench_table
#                              (built with LHP_BENCH=ON); without it a Release tree is built in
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

# The same files as the catalogue benchmark: eight entries (Japanese in code page 932), then
# music lines up to 4 KiB; every 50th file holds a repeated Title (a finding).
python3 - "$data" "$files" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
music = b"A t120 v13 o4 l8 cdefgab>c<bagfedc r4 [cegb]2 \r\n"
for n in range(count):
    head = (b';*Title"\x8b\xc8\x96\xbc %d"\r\n' % n
            + b';*Lirndby"\x8e\x52\x93\x63"\r\n'
            + b';*Composer"Composer %d"\r\n' % (n % 97)
            + b';*DataDate"2024/01/%02d"\r\n' % (n % 28 + 1)
            + b';*Genre"\x83\x51\x81\x5b\x83\x80\x89\xb9\x8a\x79"\r\n'
            + b';*HomePage"http://example.org/"\r\n'
            + b';*LirnVersion"1.0"\r\n'
            + b';*Comment"bench"\r\n')
    if n % 50 == 0:
        head += b';*Title"again"\r\n'
    body = bytearray(head)
    while len(body) + len(music) <= 4096:
        body += music
    with open(os.path.join(folder, "song%05d.lir" % n), "wb") as f:
        f.write(body)
PY

cat "$data"/* >/dev/null # into the page cache, for both
start=$(date +%s%N)
"$bin/lirn-header" catalog "$data" >/dev/null
catalog_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "files                $files"
echo "lirn-header catalog  $catalog_ms ms"
QT_QPA_PLATFORM=offscreen "$bin/bench_table" "$data"
