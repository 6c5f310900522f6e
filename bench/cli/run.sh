#!/usr/bin/env bash
# lirn-header beside cat, in one run: a single `read` of a 4 KiB data file (the cost of one call
# from a script, mostly start-up), `read` of a 256 MiB data file, and `catalog` of 10,000 files
# of 4 KiB beside one `cat` of all of them. Not a test: it prints each pair and its ratio, to
# compare with the targets in docs/DEVELOPING.md (1.5x, 1.1x and 1.5x).
#   bench/cli/run.sh [LIRN_HEADER]
# Without the tool's path it builds a Release tree of the tool alone in build-bench-cli.
# FILES (10000) sets the number of files, BENCH_DIR (/var/tmp) where the data is made, RUNS (30)
# the runs of the short calls. Needs hyperfine (scripts/deps lists it).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -ge 1 ]; then
    tool=$(realpath "$1")
else
    cmake -S "$top" -B "$top/build-bench-cli" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLHP_GUI=OFF \
        -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$top/build-bench-cli" --target lirn-header lirn-header-messages >/dev/null
    tool="$top/build-bench-cli/bin/lirn-header"
fi
files=${FILES:-10000}
runs=${RUNS:-30}

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/lhp-cli-XXXXXX")
trap 'rm -rf "$work"' EXIT
settings="$work/s.ini"

# Data files of 4 KiB, one of 4 KiB alone and one of 256 MiB (bench/songs.py).
python3 "$top/bench/songs.py" "$work/songs" "$files"
python3 "$top/bench/songs.py" --one "$work/small.lir" 4096
python3 "$top/bench/songs.py" --one "$work/big.lir" $((256 << 20))

# pair NAME RUNS BASELINE TOOL: the mean seconds of the two commands (each one string, run
# without a shell by hyperfine -N), printed with their ratio.
pair() {
    local name=$1 count=$2 baseline=$3 measured=$4 b t
    hyperfine -N --warmup 3 --runs "$count" --export-json "$work/h.json" \
        "$baseline" "$measured" >"$work/h.log" 2>&1 || { cat "$work/h.log" >&2; exit 1; }
    read -r b t < <(python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))["results"]
print("%.3f %.3f %.2f" % (r[0]["mean"] * 1000, r[1]["mean"] * 1000, r[1]["mean"] / r[0]["mean"]))' \
        "$work/h.json")
    printf '%s\n  %-62s %10s ms\n  %-62s %10s ms\n  ratio %s\n' "$name" "${baseline//$work/BENCH}" \
        "$b" "${measured//$work/BENCH}" "${t% *}" "${t#* }"
}

echo "== one call on a 4 KiB file (target: read within 1.5x of cat)"
pair "read, 4 KiB" "$runs" "cat $work/small.lir" "$tool --settings $settings read $work/small.lir"
echo "== a 256 MiB file (target: read within 1.1x of cat)"
pair "read, 256 MiB" 10 "cat $work/big.lir" "$tool --settings $settings read $work/big.lir"
echo "== $files files of 4 KiB (target: catalog within 1.5x of one cat of them all)"
pair "catalog, $files files" 10 \
    "bash -c 'find $work/songs -type f -print0 | xargs -0 cat'" \
    "$tool --settings $settings catalog --quiet $work/songs"
