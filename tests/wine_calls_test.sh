#!/bin/sh
# Counts the NT system calls that quilvex.exe makes for each file it
# measures, under Wine's relay trace: the calls of a scripted run of 13
# files less those of a run of 3, over 10. A file costs its open, its
# kind, its identity, its size and its close; a prompt answered from the
# buffer costs nothing. Fails at 6 calls a file.
# Usage: wine_calls_test.sh WINE QUILVEX_EXE
set -eu
wine=$1
exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

answers() {  # answers COUNT: names f1.bin to fCOUNT.bin, y after each but the last
  i=1
  while [ "$i" -le "$1" ]; do
    if [ "$i" -lt "$1" ]; then printf 'f%d.bin\ny\n' "$i"; else printf 'f%d.bin\nn\n' "$i"; fi
    i=$((i + 1))
  done
}
i=1
while [ "$i" -le 13 ]; do
  printf '0123' > "f$i.bin"
  i=$((i + 1))
done

# calls COUNT: the NT calls of the tool's own thread in a run of COUNT files.
calls() {
  answers "$1" > "answers$1"
  WINEDEBUG=+relay "$wine" "$exe" < "answers$1" > /dev/null 2> "trace$1" ||
    { echo "the run of $1 files failed" >&2; exit 1; }
  # The thread that opens the first file is the tool's.
  thread=$(grep -a 'f1\.bin' "trace$1" | head -n 1 | cut -d: -f1)
  [ -n "$thread" ] || { echo "no trace of the tool's opens" >&2; exit 1; }
  grep -a "^$thread:Call ntdll\.Nt" "trace$1" | sed 's/.*Call ntdll\.\(Nt[A-Za-z]*\).*/\1/' |
    sort | uniq -c > "calls$1"
  grep -ac "^$thread:Call ntdll\.Nt" "trace$1"
}
# A first run settles Wine's own start-up, which varies.
calls 3 > /dev/null
few=$(calls 3)
many=$(calls 13)
per_file=$(((many - few) / 10))
echo "NT calls: $few for 3 files, $many for 13: $per_file a file"
join -1 2 -2 2 -a 2 -e 0 -o 0,1.1,2.1 calls3 calls13 |
  awk '$3 != $2 { printf "  %s: %+d a file\n", $1, ($3 - $2) / 10 }'
if [ $((many - few)) -ge 60 ]; then
  echo "more than 5 NT calls a file"
  exit 1
fi
