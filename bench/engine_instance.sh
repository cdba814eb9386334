#!/usr/bin/env bash
# Writes the pieces of engine_bench's fixed-seed instance of KINDS piece kinds as a
# pieces file for layout_bench (sizes without the kerf; run it with --kerf 40).
# Usage: bench/engine_instance.sh KINDS > pieces.csv
set -euo pipefail
kinds=${1:?kinds}
seed=$(( (20260101 + kinds) & 0xFFFFFFFF ))
random() {  # the process-wide generator: next seed, then (seed * n) >> 32
  seed=$(( (seed * 134775813 + 1) & 0xFFFFFFFF ))
  r=$(( (seed * $1) >> 32 ))
}
for ((i = 0; i < kinds; i++)); do
  random 6500; l=$((1500 + r))
  random 5000; w=$((1000 + r))
  random 3; q=$((1 + r))
  random 4; rot=$(( r != 0 ? 1 : 0 ))
  echo "$l,$w,$q,$rot"
done
