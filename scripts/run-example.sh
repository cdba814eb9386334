#!/usr/bin/env bash
# Sets up the machine, builds, and runs the engine's main job on the shipped example.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh >&2
scripts/build.sh release >&2

if [ -x build/automation/engine/QuorvelForAutomation ]; then
  exec build/automation/engine/QuorvelForAutomation -c examples/config.json -i examples/input.json -o build/output.json -q
fi
# Until the engine program exists: lay one sheet of the example pieces out with the
# rectangles algorithm and print the layout as JSON.
echo "Built version $(sed -n 's/.*kVersionText = "\(.*\)".*/\1/p' build/generated/VmVersion.h)" >&2
if [ -x build/bench/layout_bench ] && [ -f examples/pieces.csv ]; then
  build/bench/layout_bench --sheet 28000,20700 --kerf 44 --trims 100,100,100,100 examples/pieces.csv
fi
