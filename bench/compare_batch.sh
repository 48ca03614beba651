#!/usr/bin/env bash
# The batch command beside the libphonenumber pipeline, in the same run, on the same generated
# files (one number per line, in /tmp, never committed). For each size it prints wall seconds, CPU
# seconds (user + system), peak RSS and rows per second of:
#   batch            trellion-batch TXT -> CSV with its temporary store (rows only, no column table)
#   batch --store    the same with the store kept (the list's column table written beside the rows)
#   batch xlsx       TXT -> XLSX with its temporary store
#   libphonenumber   bench/libphonenumber_pipeline: parse (CN), validate, zh geocoder; writes nothing
#                    (built only where libphonenumber-dev is installed; skipped otherwise)
#   batch.exe Wine   the Windows build's trellion-batch.exe (scripts/windows) TXT -> CSV under Wine,
#                    when that build is there, and its ratio to the Linux batch command
# and the ratio of the pipeline's wall time to the batch command's.
# Build first: scripts/bench (a Release build in build/bench).
# Usage: bench/compare_batch.sh [sizes, default 100000 1000000]   e.g. bench/compare_batch.sh 10000000
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/bench}
batch=$build/batch/trellion-batch
pipeline=$build/bench/libphonenumber_pipeline
work=${BENCH_DIR:-/tmp/trellion-bench}
mkdir -p "$work"
export LANG=C.UTF-8
[ $# -gt 0 ] || set -- 100000 1000000
# The Windows build, run in its own Wine prefix (scripts/windows-env).
windows_batch=
if [ -f build/windows/batch/trellion-batch.exe ] && TRELLION_WINDOWS_PREFIX=$(scripts/windows-deps --check); then
    export TRELLION_WINDOWS_PREFIX
    . scripts/windows-env
    windows_batch=$windows_build/batch/trellion-batch.exe
fi

# One timed run: label, then the command. Sets WALL; prints the figures.
run() {
    local label=$1; shift
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/log.txt" \
        || { echo "$label: exit $?"; tail -3 "$work/log.txt"; exit 1; }
    local cpu rss
    WALL=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
    cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {print s}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$work/time.txt")
    printf '  %-16s %8.2f s wall %8.2f s cpu %6s MiB %12.0f rows/s\n' "$label" "$WALL" "$cpu" "$rss" \
        "$(echo "$count / $WALL" | bc -l)"
}

for count in "$@"; do
    input=$work/numbers_$count.txt
    [ -f "$input" ] || python3 bench/make_numbers.py "$count" "$input" txt
    echo "$count numbers (load $(cut -d' ' -f1-3 /proc/loadavg))"
    rm -rf "$work/out" "$work/kept.sqlite"*
    run "batch" "$batch" "$input" -o "$work/out"
    batch_wall=$WALL
    if [ -n "$windows_batch" ]; then
        rm -rf "$work/out"
        wine "$windows_batch" --version >/dev/null 2>&1 # Wine started once before the timed run
        run "batch.exe Wine" wine "$windows_batch" "Z:${input//\//\\}" -o "Z:${work//\//\\}\\out"
        printf '  batch.exe Wine / batch: %.2f x\n' "$(echo "$WALL / $batch_wall" | bc -l)"
    fi
    rm -rf "$work/out"
    run "batch --store" "$batch" "$input" -o "$work/out" --store "$work/kept.sqlite"
    rm -rf "$work/out" "$work/kept.sqlite"*
    run "batch xlsx" "$batch" "$input" -o "$work/out" --format xlsx
    rm -rf "$work/out"
    if [ -x "$pipeline" ]; then
        run "libphonenumber" "$pipeline" "$input"
        printf '  libphonenumber / batch: %.1f x\n' "$(echo "$WALL / $batch_wall" | bc -l)"
    else
        echo "  libphonenumber   not built (needs libphonenumber-dev)"
    fi
done
