#!/usr/bin/env bash
# Sets up the machine, builds, and runs the engine's main job on the shipped example.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh release

if [ -x build/automation/engine/QuorvelForAutomation ]; then
  exec build/automation/engine/QuorvelForAutomation -c examples/config.json -i examples/input.json -o build/output.json -q
fi
# Until the engine program exists: show what was built.
echo "Built version $(sed -n 's/.*kVersionText = "\(.*\)".*/\1/p' build/generated/VmVersion.h)"
if [ -x build/bench/layout_bench ] && [ -f examples/pieces.csv ]; then
  build/bench/layout_bench --sheet 28000,20700 --kerf 40 --combinations 200000 examples/pieces.csv
fi
