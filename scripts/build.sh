#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [release|asan] [TARGET...]
# (every target of the tree unless targets are named).
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-release}; [ $# -gt 0 ] && shift
jobs=${VM_JOBS:-$(nproc 2>/dev/null || echo 2)}
case "$kind" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_BUILD_BENCH=ON) ;;
  asan)    dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DVM_SANITIZE=ON -DVM_BUILD_BENCH=OFF) ;;
  *) echo "usage: scripts/build.sh [release|asan] [TARGET...]" >&2; exit 1 ;;
esac

# Reuse earlier compilations (other trees, other clones) when ccache is there.
if command -v ccache >/dev/null 2>&1; then flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi

cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$jobs" "${targets[@]}"
