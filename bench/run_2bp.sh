#!/usr/bin/env bash
# Runs plan_bench on the 100 two-dimensional bin packing instances (classes 1-10,
# ten instances each) and prints the bins used per class and in total, beside the
# continuous lower bound (ceil of item area / bin area) and the reference figures.
# Every run's sheets are checked by plan_bench's layout check; a failed check or a
# piece left unplaced is reported and makes the script exit with 1.
#
# Usage: bench/run_2bp.sh [BUILD_DIR [INSTANCE_DIR]] [-- plan_bench options...]
#   BUILD_DIR defaults to ./build, INSTANCE_DIR to bench/instances/2bp, and
#   the options to --seconds 2.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build; dir=$here/bench/instances/2bp
if [ $# -gt 0 ] && [ "$1" != "--" ]; then build=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then dir=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" = "--" ]; then shift; fi
opts=("$@"); [ ${#opts[@]} -eq 0 ] && opts=(--seconds 2)
bench="$build/bench/plan_bench"
[ -x "$bench" ] || { echo "run_2bp: $bench not found (build the plan_bench target)" >&2; exit 2; }
[ -d "$dir" ] || { echo "run_2bp: instance folder $dir not found" >&2; exit 2; }

reference=(313 39 222 37 279 32 250 254 693 155)
total=0; total_lb=0; total_ref=0; bad=0
printf "%-6s %6s %6s %6s %8s\n" class bins lower ref seconds
for c in $(seq 1 10); do
  cc=$(printf "%02d" "$c"); bins=0; lb=0; secs=0
  for k in $(seq 1 10); do
    items="$dir/Class_${cc}.2bp_100_${k}_items.csv"; binsf="$dir/Class_${cc}.2bp_100_${k}_bins.csv"
    out=$("$bench" "${opts[@]}" "$items" "$binsf") || { echo "class $c instance $k: plan_bench failed" >&2; bad=1; continue; }
    used=$(grep -o '"sheetsUsed":[0-9]*' <<<"$out" | head -1 | cut -d: -f2)
    left=$(grep -o '"piecesNotPlaced":[0-9]*' <<<"$out" | head -1 | cut -d: -f2)
    ok=$(grep -o '"layoutsValid":[a-z]*' <<<"$out" | head -1 | cut -d: -f2)
    s=$(grep -o '"seconds":[0-9.e+-]*' <<<"$out" | head -1 | cut -d: -f2)
    if [ "$left" != "0" ] || [ "$ok" != "true" ]; then
      echo "class $c instance $k: $left pieces not placed, layouts valid: $ok" >&2; bad=1
    fi
    bins=$((bins + used))
    lb=$((lb + $(awk -F, 'NR==FNR { if (FNR > 1) a += $2 * $3; next } FNR == 2 { b = $2 * $3 } END { print int((a + b - 1) / b) }' "$items" "$binsf")))
    secs=$(awk -v a="$secs" -v b="$s" 'BEGIN { print a + b }')
  done
  printf "%-6s %6d %6d %6d %8.1f\n" "$c" "$bins" "$lb" "${reference[$((c - 1))]}" "$secs"
  total=$((total + bins)); total_lb=$((total_lb + lb)); total_ref=$((total_ref + reference[$((c - 1))]))
done
printf "%-6s %6d %6d %6d\n" total "$total" "$total_lb" "$total_ref"
exit $bad
