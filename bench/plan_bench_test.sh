#!/usr/bin/env bash
# End-to-end checks of plan_bench as a user runs it: a small instance is laid out
# whole on checked sheets, with and without turning items; bad files and bad
# options are refused with exit code 2 and a message naming the fault.
# Usage: bench/plan_bench_test.sh PLAN_BENCH
set -u
bench=${1:?plan_bench}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # check NAME CONDITION-TEXT COMMAND-RESULT
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected $2, got $3"; fail=1; else echo "ok   $1"; fi
}
field() { grep -o "\"$1\":[^,}]*" <<<"$2" | head -1 | cut -d: -f2; }

items="$here/data/plan_small_items.csv"; bins="$here/data/plan_small_bins.csv"
for opts in "--seconds 1" "--seconds 1 --no-rotation" "--seconds 1 --threads 1 --seed 7 --criterion smallest-sheet-area"; do
  out=$("$bench" $opts "$items" "$bins" 2>"$tmp/err"); rc=$?
  check "run ($opts) exit code" 0 "$rc"
  check "run ($opts) all placed" 0 "$(field piecesNotPlaced "$out")"
  check "run ($opts) layouts valid" true "$(field layoutsValid "$out")"
  check "run ($opts) layouts checked" true "$(field layoutsChecked "$out")"
  n=$(grep -o '"item":' <<<"$out" | wc -l)
  check "run ($opts) every item listed once" 7 "$n"
  if [[ "$opts" == *no-rotation* ]]; then
    check "run ($opts) nothing turned" 0 "$(grep -o '"rotated":true' <<<"$out" | wc -l)"
  fi
done

printf 'ID,WIDTH,HEIGHT\nx,10,-4\n' > "$tmp/neg.csv"
printf 'NAME,W,H\nx,10,4\n' > "$tmp/header.csv"
printf 'ID,WIDTH,HEIGHT\nx,10\n' > "$tmp/short.csv"
printf 'ID,WIDTH,HEIGHT\nx,99999999999,4\n' > "$tmp/huge.csv"
: > "$tmp/empty.csv"
for bad in neg header short huge empty missing; do
  "$bench" --seconds 1 "$tmp/$bad.csv" "$bins" >"$tmp/out" 2>"$tmp/err"; rc=$?
  check "bad items file ($bad) exit code" 2 "$rc"
  grep -q "$bad.csv" "$tmp/err" || { echo "FAIL bad items file ($bad): message does not name the file"; fail=1; }
  [ -s "$tmp/out" ] && { echo "FAIL bad items file ($bad): wrote a result"; fail=1; }
done
for opts in "--seconds 0" "--seconds x" "--threads 0" "--frobnicate" "--seconds" "--criterion best"; do
  "$bench" $opts "$items" "$bins" >/dev/null 2>&1; rc=$?
  check "bad option ($opts) exit code" 2 "$rc"
done
"$bench" "$items" >/dev/null 2>&1; check "one file only exit code" 2 "$?"
exit $fail
