#!/bin/sh
# The Windows build's benchmark, under Wine: a scripted run of FILES names
# against the Win32 floor program, in ROUNDS pairs, and the NT system calls
# each measured file costs. Prints its figures.
# Usage: wine_bench.sh WINE QUILVEX_EXE FLOOR_EXE [FILES [ROUNDS]]
set -eu
wine=$1
tool=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
floor=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
files=${4:-2000} rounds=${5:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export WINEDEBUG=-all

i=1
while [ "$i" -le "$files" ]; do
  : > "f$i.bin"
  if [ "$i" -lt "$files" ]; then printf 'f%d.bin\ny\n' "$i"; else printf 'f%d.bin\nn\n' "$i"; fi
  i=$((i + 1))
done > answers

# Milliseconds that one run of PROGRAM takes, its output read through a pipe.
run() {
  start=$(date +%s%N)
  "$wine" "$1" < answers | cat > /dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

"$wine" "$tool" < answers > /dev/null  # Wine's own start, once
: > tool_ms
: > floor_ms
: > ratios
r=0
while [ "$r" -lt "$rounds" ]; do
  t=$(run "$tool")
  f=$(run "$floor")
  echo "$t" >> tool_ms
  echo "$f" >> floor_ms
  awk -v t="$t" -v f="$f" 'BEGIN { printf "%.3f\n", t / f }' >> ratios
  r=$((r + 1))
done
echo "quilvex.exe under Wine: $files files, $rounds pairs"
echo "  tool : wall $(median < tool_ms) ms (median)"
echo "  floor: wall $(median < floor_ms) ms (median)"
echo "  tool/floor wall ratio, median of pairs: $(median < ratios)"

# NT calls of the tool's own thread: 13 files less 3, over 10.
calls() {
  head -n $((2 * $1)) answers | sed '$ s/^y$/n/' > "answers$1"
  WINEDEBUG=+relay "$wine" "$tool" < "answers$1" > /dev/null 2> "trace$1"
  thread=$(grep -a 'f1\.bin' "trace$1" | head -n 1 | cut -d: -f1)
  grep -ac "^$thread:Call ntdll\.Nt" "trace$1"
}
few=$(calls 3)
many=$(calls 13)
echo "  NT calls a measured file: $(((many - few) / 10)) ($few for 3 files, $many for 13)"
