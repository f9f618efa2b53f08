#!/usr/bin/env bash
# Compares the codec with gzip -6 (packing) and with lhasa's `lha` (unpacking the same -lh1-
# stream to stdout) on 8 MB of the benchmark's generated text and random bytes.
# Usage: bench/codec/compare.sh [build-dir]
set -euo pipefail
build=${1:-build}
bench="$build/bench/codec/bench_codec"
[ -x "$bench" ] || { echo "no $bench; build the bench_codec target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --write-inputs="$work"

seconds() {  # best of three wall-clock times of a shell command
  local best=
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N)
    sh -c "$1" >/dev/null
    t1=$(date +%s.%N)
    best=$(echo "$t1 - $t0" | bc -l | awk -v b="$best" '{ if (b == "" || $1 < b) print $1; else print b }')
  done
  echo "$best"
}
rate() { awk -v s="$1" 'BEGIN { printf "%.1f MB/s", 8 / s }'; }

for kind in text random; do
  t=$(seconds "gzip -6 -c '$work/$kind.bin'")
  echo "gzip -6 pack   $kind: $(rate "$t")"
  if command -v lha >/dev/null; then
    t=$(seconds "lha pq '$work/$kind.lzh'")
    echo "lha pq unpack  $kind: $(rate "$t")"
  else
    echo "lha not installed: no unpack comparison"
  fi
done
echo "codec (1 MB inputs, in memory):"
"$bench" --benchmark_format=console 2>/dev/null | grep -E '^BM_' |
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) { sub("bytes_per_second=", "", $i); print "  " $1 ": " $i } }'
