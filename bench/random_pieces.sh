#!/usr/bin/env bash
# Writes a pieces file for layout_bench: KINDS piece kinds with a fixed seed, sizes
# 100-900 mm by 80-600 mm (in tenths of a millimetre), quantities 1-4, all turnable.
# Usage: bench/random_pieces.sh KINDS SEED > pieces.csv
set -euo pipefail
kinds=${1:?kinds}; seed=${2:?seed}
awk -v n="$kinds" -v seed="$seed" 'BEGIN {
  srand(seed)
  for (i = 0; i < n; i++)
    printf "%d,%d,%d,1\n", 1000 + int(rand() * 8001), 800 + int(rand() * 5201), 1 + int(rand() * 4)
}'
