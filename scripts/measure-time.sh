#!/usr/bin/env bash
# Measures what scripts/test.sh costs on a fresh machine: a fresh clone of this checkout's
# HEAD in a temporary folder, ccache off (CI has no warm cache), and per phase the wall
# time and the processor time (user + sys) of the release build, its tests, the
# sanitizer build and its tests. The build phases also get the estimated wall time on
# N cores (default 2) from scripts/build-schedule.py.
# Usage: scripts/measure-time.sh [CORES]   (the tests run on CORES jobs; VM_JOBS=N builds
# with N jobs, default CORES)
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${1:-2}
jobs=${VM_JOBS:-$cores}
work=$(mktemp -d "${TMPDIR:-/tmp}/vm-measure.XXXXXX")
echo "measure-time: fresh clone in $work (removed at the end)" >&2
trap 'rm -rf "$work"' EXIT
git clone -q . "$work/src"
export CCACHE_DISABLE=1 VM_JOBS=$jobs

phase() {  # phase NAME COMMAND...: runs it, prints wall and processor seconds
  local name=$1; shift
  local TIMEFORMAT='%R %U %S' rc=0
  { time "$@" >"$work/$name.log" 2>&1 || rc=$?; } 2>"$work/$name.time"
  if [ "$rc" != 0 ]; then
    echo "measure-time: $name failed, see the log:" >&2; tail -20 "$work/$name.log" >&2; exit 1
  fi
  local wall cpu
  read -r wall cpu < <(awk '{print $1, $2 + $3}' "$work/$name.time")
  printf '%-9s wall %7.1f s   cpu %7.1f s\n' "$name" "$wall" "$cpu"
  printf -v "cpu_$name" '%s' "$cpu"
  printf -v "wall_$name" '%s' "$wall"
}

(cd "$work/src" && scripts/setup.sh)
phase release  bash -c "cd '$work/src' && scripts/build.sh release"
phase tests    bash -c "cd '$work/src/build' && ctest -j $cores"
phase asan     bash -c "cd '$work/src' && scripts/build.sh asan"
phase asantest bash -c "cd '$work/src/build-asan' && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1 ctest -j $cores"
echo "estimated wall time of the builds on $cores cores:"
python3 scripts/build-schedule.py "$work/src/build" "$cpu_release" "$cores" | tee "$work/release.est"
python3 scripts/build-schedule.py "$work/src/build-asan" "$cpu_asan" "$cores" | tee "$work/asan.est"
# A test phase takes at least its processor time spread over the cores (tests that run
# threads get more than CORES cores on a bigger machine).
est() { sed -n 's/.*estimated wall time on [0-9]* cores: \([0-9]*\) s.*/\1/p' "$1"; }
awk -v c="$cores" -v rb="$(est "$work/release.est")" -v ab="$(est "$work/asan.est")" \
    -v tw="$wall_tests" -v tc="$cpu_tests" -v aw="$wall_asantest" -v ac="$cpu_asantest" 'BEGIN {
  t = (tw > tc / c) ? tw : tc / c; a = (aw > ac / c) ? aw : ac / c
  printf "estimated total on %d cores: build %d + tests %d + sanitizer build %d + tests %d = %d s (%.1f min)\n",
         c, rb, t, ab, a, rb + t + ab + a, (rb + t + ab + a) / 60 }'
