#!/usr/bin/env bash
# End-to-end checks of nest_bench: its layouts, read back by nest_check from outside the
# nesting library, keep every piece on the sheet and clear of the others by the kerf;
# nest_check itself refuses a layout with two pieces on top of each other.
# Usage: bench/nest_bench_test.sh NEST_BENCH NEST_CHECK
set -u
bench=${1:?nest_bench}
checker=${2:?nest_check}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected $2, got $3"; fail=1; else echo "ok   $1"; fi
}

# The 88 pieces, stopped after 1 s. The layout judged is that of the first pass over
# the pieces at least (some milliseconds): on a machine so loaded that the pass was not
# done by the stop (its first layout comes with the stop), the run is made again with a
# later stop.
sheet="--sheet 2800,2070 --kerf 4 --edging 10"
for stop in 1000 4000 16000 64000; do
  "$bench" $sheet --stop-after $stop "$here/nest_pieces.txt" >"$tmp/out"; rc=$?
  first=$(sed -n 's/.* first-layout \([0-9.]*\) .*/\1/p' "$tmp/out" | head -1)
  awk -v f="${first:-0}" -v s="$stop" 'BEGIN { exit !(f > 0 && f * 1000 < s) }' && break
  echo "the first pass was not done after $stop ms: again, stopped later"
done
check "nest_pieces exit code" 0 "$rc"
head -2 "$tmp/out"
placed=$(grep -c '^placed ' "$tmp/out")
check "nest_pieces placements listed" "$(sed -n 's/.* placed \([0-9]*\) fill.*/\1/p' "$tmp/out")" "$placed"
[ "$placed" -ge 80 ] || { echo "FAIL nest_pieces: only $placed pieces placed"; fail=1; }
"$checker" $sheet "$here/nest_pieces.txt" <"$tmp/out"; check "nest_pieces layout sound" 0 "$?"

# Frames whose openings take the small squares, turned and mirrored L-shapes and
# triangles, no kerf, on a sheet that holds them all.
cat >"$tmp/small.txt" <<'PIECES'
2 r M0,0 H200 V200 H0 Z M40,40 V160 H160 V40 Z
6 rm M0,0 H90 V30 H30 V70 H0 Z
6 rm M0,0 H80 L0,50 Z
8 - M0,0 H50 V50 H0 Z
PIECES
"$bench" --sheet 500,420 "$tmp/small.txt" >"$tmp/out"; rc=$?
check "small exit code" 0 "$rc"
head -1 "$tmp/out"
check "small every piece placed" 22 "$(grep -c '^placed ' "$tmp/out")"
"$checker" --sheet 500,420 "$tmp/small.txt" <"$tmp/out"; check "small layout sound" 0 "$?"

# The checker finds pieces on top of each other, off the sheet, or turned against their flags.
printf 'placed 0 x 0 y 0 rotation 0 mirrored 0\nplaced 1 x 100 y 100 rotation 0 mirrored 0\n' >"$tmp/bad"
"$checker" --sheet 500,420 "$tmp/small.txt" <"$tmp/bad" >/dev/null; check "overlap refused" 1 "$?"
printf 'placed 14 x 480 y 0 rotation 0 mirrored 0\n' >"$tmp/bad"
"$checker" --sheet 500,420 "$tmp/small.txt" <"$tmp/bad" >/dev/null; check "off the sheet refused" 1 "$?"
printf 'placed 14 x 100 y 100 rotation 90 mirrored 0\n' >"$tmp/bad"
"$checker" --sheet 500,420 "$tmp/small.txt" <"$tmp/bad" >/dev/null; check "turn against the flags refused" 1 "$?"
# A square in a frame's opening is sound; one across its border is not.
printf 'placed 0 x 0 y 0 rotation 0 mirrored 0\nplaced 14 x 75 y 75 rotation 0 mirrored 0\n' >"$tmp/good"
"$checker" --sheet 500,420 "$tmp/small.txt" <"$tmp/good" >/dev/null; check "square in an opening accepted" 0 "$?"
printf 'placed 0 x 0 y 0 rotation 0 mirrored 0\nplaced 14 x 20 y 75 rotation 0 mirrored 0\n' >"$tmp/bad"
"$checker" --sheet 500,420 "$tmp/small.txt" <"$tmp/bad" >/dev/null; check "square across a frame refused" 1 "$?"
exit $fail
