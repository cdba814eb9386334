#!/usr/bin/env bash
# End-to-end checks of layout_bench as a user runs it: the profile options change the
# search as a profile would, bad options are refused with exit code 1, and a sheet of
# 100,000 small pieces ends with a layout (or a clear message), never a crash.
# Usage: bench/layout_bench_test.sh LAYOUT_BENCH
set -u
bench=${1:?layout_bench}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
export VM_CPU_BENCHMARK_MS=${VM_CPU_BENCHMARK_MS:-200}
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected $2, got $3"; fail=1; else echo "ok   $1"; fi
}
field() { grep -o "\"$1\":[^,}]*" <<<"$2" | head -1 | cut -d: -f2; }

printf '4000,3000,2,1\n2500,1800,3,1\n1200,900,4,0\n700,650,5,1\n' > "$tmp/p.csv"
for opts in "" "--profile from-big" "--profile slow-from-small --combinations 2000" "--profile ai" \
            "--next-step-tries 2 --first-step-tries 3 --combinations 3000" "--levels 0" "--levels 175" \
            "--max-cut-depth 2" "--max-cut-depth 3 --levels 167"; do
  out=$("$bench" --sheet 10000,6000 $opts "$tmp/p.csv" 2>"$tmp/err"); rc=$?
  check "run ($opts) exit code" 0 "$rc"
  placed=$(grep -o '"line":' <<<"$out" | wc -l)
  check "run ($opts) placed and unplaced add up" 14 "$((placed + $(field unplaced "$out")))"
done
out=$("$bench" --sheet 10000,6000 --profile equal-from-big "$tmp/p.csv" 2>/dev/null)
check "profile named in the result" '"equal-from-big"' "$(field profile "$out")"

for bad in "--profile nope" "--next-step-tries 0" "--next-step-tries 256" "--first-step-tries 0" \
           "--levels -1" "--levels 65536" "--max-cut-depth -1" "--profile"; do
  "$bench" --sheet 10000,6000 $bad "$tmp/p.csv" >"$tmp/out" 2>"$tmp/err"; rc=$?
  check "bad option ($bad) exit code" 1 "$rc"
  [ -s "$tmp/out" ] && { echo "FAIL bad option ($bad): wrote a result"; fail=1; }
done
grep -q "unknown profile" < <("$bench" --sheet 10,10 --profile nope "$tmp/p.csv" 2>&1) ||
  { echo "FAIL unknown profile: no message"; fail=1; }

# 100,000 pieces on one sheet: thousands of levels deep, far beyond a thread's stack.
# Under ThreadSanitizer (LAYOUT_BENCH_TSAN=1) that depth overflows the sanitizer's
# own store of stack traces, so the case is left out there.
printf '50,50,100000,0\n' > "$tmp/many.csv"
if [ "${LAYOUT_BENCH_TSAN:-0}" = 1 ]; then
  echo "skip 100,000 pieces: too deep for ThreadSanitizer's stack-trace store (run it in the release build)"
  exit $fail
fi
out=$("$bench" --sheet 28000,20700 --combinations 1 "$tmp/many.csv" 2>"$tmp/err"); rc=$?
if [ "$rc" = 0 ]; then
  placed=$(grep -o '"line":' <<<"$out" | wc -l)
  check "100,000 pieces: placed and unplaced add up" 100000 "$((placed + $(field unplaced "$out")))"
  [ "$placed" -gt 0 ] || { echo "FAIL 100,000 pieces: nothing placed"; fail=1; }
else
  check "100,000 pieces: a clear error, not a crash" 4 "$rc"
  grep -q "layout_bench: " "$tmp/err" || { echo "FAIL 100,000 pieces: no message"; fail=1; }
fi
exit $fail
