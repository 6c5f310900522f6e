#!/usr/bin/env bash
# Benchmarks of the header core and of lirn-header on a large data file. Not tests: they print
# figures to compare with the targets in README.md.
#   bench/run.sh            builds a Release tree in build-bench and runs everything
# Needs hyperfine and GNU time (scripts/deps.txt lists both).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
"$top/scripts/install-deps"
"$top/scripts/build" "$build" -DCMAKE_BUILD_TYPE=Release -DLHP_GUI=ON -DLHP_BENCH=ON \
    -DBUILD_TESTING=OFF
tool="$build/bin/lirn-header"

echo "== scan throughput in memory"
"$build/bin/bench_scan"

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/lhp-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
data="$work/big.lir"
python3 - "$data" <<'PY'
import sys
lines = [b"A t120 v13 o4 l8 cdefgab>c<bagfedc r4 [cegb]2 \r\n",
         b"B @12 v10 o3 l4 c*2 d e f g a b > c < r2 \n",
         b"D o5 l16 ggffeeddc8r8 ggffeeddc8r8 q6 cdecdefg \r\n"]
block = b"".join(lines[i % 3] for i in range(20000))
size = 256 << 20
with open(sys.argv[1], "wb") as f:
    f.write(b';*Title"Moonlight"\r\n;*Lirndby"Name"\r\n;*Comment"bench"\r\n')
    written = 0
    while written < size:
        f.write(block)
        written += len(block)
PY
cp "$data" "$work/original.lir"
printf ';*Title"New"\r\n' >"$work/header"
ls -l "$data" | awk '{printf "data file: %.0f MiB\n", $5 / 1048576}'

peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }

echo "== read: lirn-header read beside cat"
hyperfine -N --warmup 2 --runs 10 --export-markdown "$work/read.md" \
    "cat $data" "$tool --settings $work/s.ini read $data" >/dev/null
cat "$work/read.md"
echo "peak memory (KiB): cat $(peak cat "$data"), read $(peak "$tool" --settings "$work/s.ini" read "$data")"

echo "== write: lirn-header write beside cat + sync + mv"
hyperfine --warmup 1 --runs 8 --prepare "cp $work/original.lir $data" \
    --export-markdown "$work/write.md" \
    "cat $work/header $data > $work/tmp && sync $work/tmp && mv $work/tmp $data" \
    "$tool --settings $work/s.ini write --set Title=New $data" >/dev/null
cat "$work/write.md"
cp "$work/original.lir" "$data"
echo "peak memory (KiB): write $(peak "$tool" --settings "$work/s.ini" write --set Title=New "$data")"

echo "== peak memory on hostile data files"
"$top/bench/memory/run.sh" "$build"
