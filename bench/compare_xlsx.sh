#!/usr/bin/env bash
# XLSX result files: the batch command writing XLSX beside the bare workbook library writing the same
# rows (bench/xlsx_library_baseline.cpp, constant-memory mode) and beside the batch command writing
# CSV, in turns, on the same generated files (one number per line, in /tmp, never committed). For
# each size it prints, per run, wall seconds, CPU seconds (user + system), peak RSS and file size,
# then the medians and the library's wall time over the batch command's. With BEFORE=path of another
# trellion-batch, that one runs in the same turns too.
# Then the largest workbook is read back by two readers of other people and compared cell by cell
# with the CSV result of the same input: openpyxl (tests/batch/xlsx_readers_test.py --compare) and
# LibreOffice Calc (soffice --headless --convert-to csv; scripts/install-deps --bench installs it).
# Build first: scripts/bench (a Release build in build/bench).
# Usage: bench/compare_xlsx.sh [sizes, default 100000 1000000]   (RUNS=3 turns by default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build/bench}
batch=$build/batch/trellion-batch
library=$build/bench/xlsx_library_baseline
work=${BENCH_DIR:-/tmp/trellion-bench}
runs=${RUNS:-3}
mkdir -p "$work"
export LANG=C.UTF-8
[ $# -gt 0 ] || set -- 100000 1000000

# One timed run: label, output folder, then the command. Appends "wall cpu rss size" to $work/<label>.
run() {
    local label=$1 out=$2; shift 2
    rm -rf "$out"
    mkdir -p "$out"
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/log.txt" \
        || { echo "$label: exit $?"; tail -3 "$work/log.txt"; exit 1; }
    local wall cpu rss size
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
    cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {print s}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$work/time.txt")
    size=$(find "$out" -type f -printf '%s\n' | awk '{s += $1} END {printf "%.1f", s / 1e6}')
    printf '  %-16s %8.2f s wall %8.2f s cpu %6s MiB %8s MB\n' "$label" "$wall" "$cpu" "$rss" "$size"
    echo "$wall $cpu $rss $size" >>"$work/$label.runs"
}

median() {  # column of $work/<label>.runs
    sort -n -k"$2" "$work/$1.runs" | awk -v c="$2" '{v[NR] = $c} END {print v[int((NR + 1) / 2)]}'
}

for count in "$@"; do
    input=$work/numbers_$count.txt
    [ -f "$input" ] || python3 bench/make_numbers.py "$count" "$input" txt
    echo "$count numbers (load $(cut -d' ' -f1-3 /proc/loadavg))"
    labels=("batch xlsx" "library xlsx" "batch csv")
    [ -z "${BEFORE:-}" ] || labels+=("before xlsx")
    for label in "${labels[@]}"; do rm -f "$work/$label.runs"; done
    for ((i = 0; i < runs; i++)); do
        run "batch xlsx" "$work/out-xlsx" "$batch" "$input" -o "$work/out-xlsx" --format xlsx
        run "library xlsx" "$work/out-library" "$library" "$input" "$work/out-library/numbers.xlsx"
        run "batch csv" "$work/out-csv" "$batch" "$input" -o "$work/out-csv"
        [ -z "${BEFORE:-}" ] || run "before xlsx" "$work/out-before" "$BEFORE" "$input" -o "$work/out-before" --format xlsx
    done
    echo "  medians (wall, cpu, MiB, MB):"
    for label in "${labels[@]}"; do
        printf '  %-16s %8s %8s %6s %8s\n' "$label" "$(median "$label" 1)" "$(median "$label" 2)" \
            "$(median "$label" 3)" "$(median "$label" 4)"
    done
    printf '  library / batch xlsx: %.1f x\n' "$(echo "$(median "library xlsx" 1) / $(median "batch xlsx" 1)" | bc -l)"
done

# The last (largest) workbook and CSV file, read back.
xlsx=$(find "$work/out-xlsx" -name '*.xlsx' | head -1)
csv=$(find "$work/out-csv" -name '*.csv' | head -1)
echo "openpyxl on $(basename "$xlsx"):"
/usr/bin/python3 tests/batch/xlsx_readers_test.py --compare "$xlsx" "$csv" | tail -3
if command -v soffice >/dev/null; then
    echo "LibreOffice on $(basename "$xlsx"):"
    rm -rf "$work/soffice"
    mkdir -p "$work/soffice"
    # Comma, double quote, UTF-8, from the first line; its own profile, so that no user's is touched.
    /usr/bin/time -f '  converted in %e s, %M KiB peak' soffice -env:UserInstallation=file://$work/soffice/profile \
        --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir "$work/soffice" "$xlsx" >/dev/null
    /usr/bin/python3 - "$work/soffice/$(basename "${xlsx%.xlsx}").csv" "$csv" "$root" <<'EOF'
import csv, sys
sys.path.insert(0, sys.argv[3] + "/tests/batch")
from xlsx_readers_test import HEADERS, NUMBER_COLUMNS, expected_text
with open(sys.argv[1], encoding="utf-8", newline="") as a, open(sys.argv[2], encoding="utf-8-sig", newline="") as b:
    rows = 0
    for n, (got, want) in enumerate(zip(csv.reader(a), csv.reader(b))):
        expected = HEADERS if n == 0 else [w.lstrip("'") if c in NUMBER_COLUMNS else expected_text(w)
                                            for c, w in enumerate(want)]
        if got != expected:
            sys.exit("  row %d differs: %r against %r" % (n + 1, got, expected))
        rows += 1
    print("  %d rows equal" % rows)
EOF
else
    echo "LibreOffice: soffice not found (scripts/install-deps --bench)"
fi
