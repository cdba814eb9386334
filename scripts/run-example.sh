#!/usr/bin/env bash
# Sets up the machine, builds the engine program (not the tests and benchmarks), and runs
# it on the shipped example: the plan
# for examples/input.json with the profiles of examples/config.json is written to
# build/output.json, and the statistics of the plan are printed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh >&2
scripts/build.sh release QuorvelForAutomation >&2

output=build/output.json
build/bin/QuorvelForAutomation -c examples/config.json -i examples/input.json -o "$output" </dev/null
echo
echo "The cutting plan is in $output"
