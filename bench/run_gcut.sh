#!/usr/bin/env bash
# Runs layout_bench on the public single-sheet instances gcut1-gcut13 (sizes x 10,
# kerf 0, no trims, pieces keep their orientation) and prints one line per instance.
# Usage: bench/run_gcut.sh [BUILD_DIR [INSTANCE_DIR]] [-- layout_bench options...]
#   BUILD_DIR defaults to ./build, INSTANCE_DIR to bench/instances/gcut.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}; [ $# -gt 0 ] && [ "$1" != "--" ] && shift
dir=${1:-$here/bench/instances/gcut}; [ $# -gt 0 ] && [ "$1" != "--" ] && shift
[ "${1:-}" = "--" ] && shift
[ -x "$build/bench/layout_bench" ] || { echo "run_gcut: $build/bench/layout_bench not found (build the layout_bench target)" >&2; exit 2; }
[ -d "$dir" ] || { echo "run_gcut: instance folder $dir not found" >&2; exit 2; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
total=0; n=0
for i in $(seq 1 13); do
  read -r L W < <(awk -F, 'NR==2 {print $2*10, $3*10}' "$dir/gcut${i}_bins.csv")
  awk -F, 'NR>1 {print $2*10 "," $3*10 ",1,0"}' "$dir/gcut${i}_items.csv" > "$tmp/p.csv"
  out=$("$build/bench/layout_bench" --sheet "$L,$W" "$@" "$tmp/p.csv" 2>/dev/null)
  fill=$(grep -o '"fillRatio":[0-9.e-]*' <<<"$out" | cut -d: -f2)
  secs=$(grep -o '"seconds":[0-9.e-]*' <<<"$out" | cut -d: -f2)
  combs=$(grep -o '"combinations":[0-9]*' <<<"$out" | cut -d: -f2)
  printf "gcut%-3s %5sx%-5s fill %.4f  combinations %8s  seconds %s\n" "$i" "$L" "$W" "$fill" "$combs" "$secs"
  total=$(awk -v a="$total" -v b="$fill" 'BEGIN{print a+b}'); n=$((n+1))
done
awk -v t="$total" -v n="$n" 'BEGIN{printf "mean fill %.4f over %d instances\n", t/n, n}'
