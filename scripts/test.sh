#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: once in the optimised build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=${VM_JOBS:-$(nproc 2>/dev/null || echo 2)}

scripts/build.sh release
# Test names must be the same from run to run: a parameter printed as raw bytes
# (a pointer among them) is not.
if raw=$(cd build && ctest -N | grep -- '-byte object <'); then
  echo "test.sh: tests whose names show raw bytes (give their parameters a PrintTo):" >&2
  echo "$raw" >&2
  exit 1
fi
# A test that hangs fails after ten minutes (the longest end-to-end runs take under two).
(cd build && ctest --output-on-failure --timeout 600 -j "$jobs")

if [ "${VM_SKIP_ASAN:-0}" != "1" ]; then
  scripts/build.sh asan
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure --timeout 600 -j "$jobs")
fi
