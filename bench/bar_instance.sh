#!/usr/bin/env bash
# Writes a fixed-seed pieces file for bar_bench: COUNT pieces whose lengths are drawn
# uniformly between LOW and HIGH percent of BAR; with "slants" each end is square,
# or cut at 30 or 45 degrees either way, with equal chances of square and slanted.
# Usage: bench/bar_instance.sh BAR LOW HIGH COUNT SEED [slants] > pieces.csv
set -euo pipefail
bar=${1:?bar length} low=${2:?low percent} high=${3:?high percent} count=${4:?count} seed=${5:?seed}
slants=${6:-}
seed=$(( seed & 0xFFFFFFFF ))
random() {  # the process-wide generator: next seed, then (seed * n) >> 32
  seed=$(( (seed * 134775813 + 1) & 0xFFFFFFFF ))
  r=$(( (seed * $1) >> 32 ))
}
angles=(30 -30 45 -45)
end_angle() {
  random 2
  if (( r == 0 )); then a=0; else random 4; a=${angles[r]}; fi
}
min=$(( bar * low / 100 )) span=$(( bar * (high - low) / 100 + 1 ))
for ((i = 0; i < count; i++)); do
  random "$span"; l=$(( min + r ))
  if [[ $slants == slants ]]; then
    end_angle; left=$a
    end_angle; right=$a
    echo "$l,1,$left,$right"
  else
    echo "$l,1"
  fi
done
