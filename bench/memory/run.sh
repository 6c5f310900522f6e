#!/usr/bin/env bash
# Peak memory of lirn-header on hostile data files, beside their sizes. Not a test: it prints
# figures to compare with the bound in README.md (one copy of the largest value plus a fixed
# 64 MiB).
#   unclosed       ;*Comment" never closed, then 256 MiB of music lines
#   repeated       80 MiB of ;*Title"" lines (a finding on every line but the first)
#   oneline        ;*Title"a" then a 256 MiB line without a break (write --replace)
#   unclosed-line  ;*Comment" never closed, then one 255 MiB line without a break
# A write runs on a copy of its file, as does `apply` of a catalogue that names a copy of the
# unclosed file. Without --force a value of the leading block that is never closed is refused
# (exit 1): that refusal is measured too. The last run is a dry run that clears the long value
# while its entry stays below the new header: it reads as it did, which is found without holding
# it twice.
# Usage: bench/memory/run.sh [BUILD_DIR]   (default build-bench; needs GNU time)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-"$top/build-bench"}" && pwd)
tool="$build/bin/lirn-header"
[ -x "$tool" ] || { echo "no $tool: build it first" >&2; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/lhp-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
music = b"A t120 v13 o4 l8 cdefgab>c<bagfedc r4 [cegb]2 \r\n" * 4096
with open(os.path.join(work, "unclosed.lir"), "wb") as f:
    f.write(b';*Title"t"\r\n;*Comment"')
    for _ in range((256 << 20) // len(music)):
        f.write(music)
with open(os.path.join(work, "repeated.lir"), "wb") as f:
    block = b';*Title""\r\n' * 65536
    for _ in range((80 << 20) // len(block)):
        f.write(block)
chunk = b"x" * (1 << 20)
with open(os.path.join(work, "oneline.lir"), "wb") as f:
    f.write(b';*Title"a"\r\n')
    for _ in range(256):
        f.write(chunk)
with open(os.path.join(work, "unclosed-line.lir"), "wb") as f:
    f.write(b';*Title"t"\r\n;*Comment"')
    for _ in range(255):
        f.write(chunk)
PY

# Peak resident memory in MiB of one run (its output is dropped).
peak() {
    local kib
    kib=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1)
    echo $((kib / 1024))
}
size() { echo $(($(stat -c %s "$1") / 1048576)); }

cd "$work"
printf 'file,Title\r\ncopy.lir,x\r\n' >title.csv
printf '%-54s %8s %10s\n' "run" "file MiB" "peak MiB"
for run in "read unclosed.lir" "read --json unclosed.lir" "catalog unclosed.lir" \
    "catalog --json unclosed.lir" "check unclosed.lir" "check repeated.lir" \
    "check --json repeated.lir" "read repeated.lir" "read unclosed-line.lir" \
    "read --json unclosed-line.lir" "catalog unclosed-line.lir" \
    "check unclosed-line.lir" "write --set Title=x unclosed.lir" \
    "write --force --set Title=x unclosed.lir" "write --stack --force --set Title=x unclosed.lir" \
    "write --force unclosed-line.lir" "write --force --clear Genre unclosed.lir" \
    "write --replace --set Title=x oneline.lir" "write --set Title=x repeated.lir" \
    "write --dry-run --set Title=x unclosed.lir" "write --force --dry-run --set Title=x unclosed.lir" \
    "apply title.csv" "apply --force title.csv" \
    "write --force --dry-run --clear Comment unclosed.lir"; do
    file=${run##* }
    args=${run% *}
    shown=$file
    case ${run%% *} in
    write)
        cp "$file" copy.lir
        file=copy.lir
        shown=copy.lir
        ;;
    apply) # title.csv names copy.lir
        cp unclosed.lir copy.lir
        shown=copy.lir
        ;;
    esac
    # A refused write exits 1; its peak counts all the same.
    printf '%-54s %8s %10s\n' "$run" "$(size "$shown")" "$(peak "$tool" $args "$file" || true)"
done
