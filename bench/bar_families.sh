#!/usr/bin/env bash
# Runs bar_bench on the fixed-seed instance families of docs/benchmarks.md and prints, per
# family, the bars used against the two lower bounds over seeds 1-10 and the worst
# excess over the first bound. Usage: bench/bar_families.sh BUILD_DIR [KERF]
set -euo pipefail
build=${1:?build dir} kerf=${2:-0}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
field() { grep -o "\"$1\": [0-9.]*" "$tmp/out.json" | head -1 | grep -o '[0-9.]*$'; }
printf '%-14s %-8s %5s %5s %5s %6s %8s\n' family ends bars lb l2 worst seconds
for family in "10 50" "20 80"; do
  for ends in square slants; do
    used=0 lb=0 l2=0 worst=0 secs=0
    for seed in 1 2 3 4 5 6 7 8 9 10; do
      "$here/bar_instance.sh" 60000 $family 50 "$seed" "$( [ $ends = slants ] && echo slants || true)" > "$tmp/p.csv"
      "$build/bench/bar_bench" --bar 60000 --kerf "$kerf" "$tmp/p.csv" > "$tmp/out.json" 2>/dev/null
      u=$(field barsUsed) b=$(field lowerBound) c=$(field lowerBoundL2) s=$(field seconds)
      used=$((used + u)) lb=$((lb + b)) l2=$((l2 + c))
      (( u - b > worst )) && worst=$((u - b))
      secs=$(awk -v a="$secs" -v b="$s" 'BEGIN { printf "%.3f", a + b }')
    done
    set -- $family
    printf '%-14s %-8s %5d %5d %5d %6s %8s\n' "$1-$2 %" "$ends" "$used" "$lb" "$l2" "+$worst" "$secs"
  done
done
