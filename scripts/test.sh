#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: once in the optimised build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=${VM_JOBS:-$(nproc 2>/dev/null || echo 2)}

scripts/build.sh release
(cd build && ctest --output-on-failure -j "$jobs")

if [ "${VM_SKIP_ASAN:-0}" != "1" ]; then
  scripts/build.sh asan
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs")
fi
