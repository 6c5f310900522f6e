#!/usr/bin/env bash
# The catalogue benchmark: `lirn-header catalog` over a folder of data files of about 4 KiB
# beside `cat` of the same files, and `apply` of a catalogue that changes one field of every
# row. Not a test: it prints the figures and their ratios to compare with the targets in
# README.md (catalog within 1.5x of cat, apply within 3x of catalog).
#   bench/catalog/run.sh [LIRN_HEADER]
# Without the tool's path it builds a Release tree in build-bench. FILES (10000) sets the number
# of files, BENCH_DIR (/var/tmp) where they are made, APPLY_RUNS (2) the runs of apply (0: none).
# Uses hyperfine when it is installed (and NO_HYPERFINE is not set), else a loop timed with date.
#
# apply writes every file through the safe writer, which flushes each new file and its folder to
# disk before and after the rename: on a disk, that flushing is most of apply's time. With
# BENCH_DIR=/dev/shm (tmpfs, where a flush costs nothing) the figure is the work of the tool.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -ge 1 ]; then
    tool=$(realpath "$1")
else
    "$top/scripts/build" "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DLHP_GUI=ON -DLHP_BENCH=ON \
        -DBUILD_TESTING=OFF
    tool="$top/build-bench/bin/lirn-header"
fi
files=${FILES:-10000}
apply_runs=${APPLY_RUNS:-2}

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/lhp-catalog-XXXXXX")
trap 'rm -rf "$work"' EXIT
data="$work/data"
settings="$work/s.ini"

# Data files of 4 KiB (bench/songs.py).
python3 "$top/bench/songs.py" "$data" "$files"
cp -a "$data" "$work/original"
du -sk "$data" | awk -v n="$files" '{printf "%d data files, %d KiB in all\n", n, $1}'

# mean RUNS PREPARE COMMAND...: the mean seconds of COMMAND, from hyperfine or a timed loop.
# PREPARE (a command without shell syntax, or empty) runs before each run, outside the time.
mean() {
    local runs=$1 prepare=$2
    shift 2
    if [ -z "${NO_HYPERFINE:-}" ] && command -v hyperfine >/dev/null; then
        local args=(-N --runs "$runs" --export-json "$work/h.json")
        if [ -n "$prepare" ]; then args+=(--prepare "$prepare"); else args+=(--warmup 3); fi
        hyperfine "${args[@]}" "$(printf "%q " "$@")" >"$work/h.log" 2>&1 || { cat "$work/h.log" >&2; exit 1; }
        python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["mean"])' \
            "$work/h.json"
    else
        local times=() start end
        for _ in $(seq "$runs"); do
            if [ -n "$prepare" ]; then $prepare; else "$@" >/dev/null; fi
            start=$(date +%s.%N)
            "$@" >/dev/null
            end=$(date +%s.%N)
            times+=("$start" "$end")
        done
        python3 -c 'import sys; t = [float(x) for x in sys.argv[1:]]
print("%.4f" % (sum(t[i + 1] - t[i] for i in range(0, len(t), 2)) / (len(t) / 2)))' "${times[@]}"
    fi
}
ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }

cat_s=$(mean 20 "" find "$data" -name '*.lir' -exec cat {} +)
catalog_s=$(mean 20 "" "$tool" --settings "$settings" catalog --quiet "$data")

apply_s=
if [ "$apply_runs" -gt 0 ]; then
    "$tool" --settings "$settings" catalog --quiet "$data" >"$work/catalogue.csv"
    # One field changed in every row: the Comment column.
    python3 - "$work/catalogue.csv" "$work/edited.csv" <<'PY'
import sys
rows = open(sys.argv[1], "rb").read().split(b"\r\n")
column = rows[0].split(b",").index(b"Comment")
out = [rows[0]]
for row in rows[1:]:
    if row:
        cells = row.split(b",")  # no cell of these files holds a comma or a quote
        cells[column] = b"edited"
        row = b",".join(cells)
    out.append(row)
open(sys.argv[2], "wb").write(b"\r\n".join(out))
PY
    printf 'rm -rf %q && cp -a %q %q\n' "$data" "$work/original" "$data" >"$work/restore.sh"
    restore="bash $work/restore.sh"
    apply_s=$(mean "$apply_runs" "$restore" "$tool" --settings "$settings" apply --quiet "$work/edited.csv")
    $restore
    "$tool" --settings "$settings" apply --quiet "$work/edited.csv" >/dev/null
    grep -q ';\*Comment"edited"' "$data"/song00000.lir || {
        echo "apply did not write the edited field" >&2
        exit 1
    }
fi

printf '%-44s %9s s\n' "find -name '*.lir' -exec cat {} +" "$cat_s" "lirn-header catalog" "$catalog_s"
echo "catalog / cat:     $(ratio "$catalog_s" "$cat_s")  (target 1.5 at most)"
if [ -n "$apply_s" ]; then
    printf '%-44s %9s s\n' "lirn-header apply (one field, every row)" "$apply_s"
    echo "apply / catalog:   $(ratio "$apply_s" "$catalog_s")  (target 3 at most)"
fi
