#!/usr/bin/env bash
# Times trellion-batch on generated inputs (in /tmp, never committed: numbers as text, CSV and XLSX,
# and the customer workbook beside its phones as text) and prints wall time, rows per
# second and peak memory for each. Build first: scripts/bench (a Release build in build/bench).
# Usage: bench/time_batch.sh [number of rows, default 1000000]
set -euo pipefail
cd "$(dirname "$0")/.."
batch=${BATCH:-build/bench/batch/trellion-batch}
work=${BENCH_DIR:-/tmp/trellion-bench}
count=${1:-1000000}
mkdir -p "$work"
export LANG=C.UTF-8

for kind in txt csv; do
    [ -f "$work/numbers_$count.$kind" ] || python3 bench/make_numbers.py "$count" "$work/numbers_$count.$kind" "$kind"
done

# One timed run: label, then the batch arguments. Prints label, wall seconds, CPU seconds (user +
# system), rows/s (by wall time), peak RSS.
run() {
    local label=$1; shift
    rm -rf "$work/out"
    /usr/bin/time -v -o "$work/time.txt" "$batch" "$@" -o "$work/out" --json >"$work/result.json" 2>"$work/log.txt" \
        || { echo "$label: exit $?"; tail -3 "$work/log.txt"; return; }
    local wall cpu rss rows
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
    cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {print s}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$work/time.txt")
    rows=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["stats"]["rows"])' "$work/result.json")
    printf '%-14s %8.2f s wall %8.2f s cpu %10.0f rows/s %6s MiB  (%s rows)\n' "$label" "$wall" "$cpu" \
        "$(echo "$rows / $wall" | bc -l)" "$rss" "$rows"
}

run "txt -> csv" "$work/numbers_$count.txt"
run "csv -> csv" "$work/numbers_$count.csv" --column 3
run "txt -> xlsx" "$work/numbers_$count.txt" --format xlsx
# An XLSX input made by the program itself: its result workbook, numbers in the first column.
if [ ! -f "$work/numbers_$count.xlsx" ]; then
    rm -rf "$work/out" && "$batch" "$work/numbers_$count.txt" -o "$work/out" --format xlsx 2>/dev/null
    mv "$work/out/numbers_${count}_归属地.xlsx" "$work/numbers_$count.xlsx"
fi
run "xlsx -> csv" "$work/numbers_$count.xlsx" --column 1
# The customer workbook of five columns (name, phone in mixed forms, address, amount, date), written
# with shared strings by the general workbook library (bench/make_workbook), beside the same phones
# as a text file; and the same workbook saved again by LibreOffice Calc, whose shared strings hold a
# run at every change of script (when LibreOffice is installed: scripts/install-deps --bench).
make_workbook=${MAKE_WORKBOOK:-build/bench/bench/make_workbook}
customers=$work/customers_$count
if [ -x "$make_workbook" ]; then
    [ -f "$customers.xlsx" ] || "$make_workbook" "$count" "$customers.xlsx" "$customers.txt"
    run "customers txt" "$customers.txt"
    run "customers xlsx" "$customers.xlsx"
    if command -v soffice >/dev/null; then
        if [ ! -f "$work/libreoffice/customers_$count.xlsx" ]; then
            soffice -env:UserInstallation="file://$work/libreoffice-profile" --headless --convert-to xlsx \
                --outdir "$work/libreoffice" "$customers.xlsx" >/dev/null 2>&1
        fi
        run "LibreOffice xlsx" "$work/libreoffice/customers_$count.xlsx"
    fi
fi
