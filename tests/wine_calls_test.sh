#!/bin/sh
# Counts the NT system calls that quilvex.exe makes for each file it
# measures, under Wine's relay trace: the calls of a scripted run of 13
# files less those of a run of 3, over 10. A file costs its open, its
# kind, its identity, its size and its close; a prompt answered from the
# buffer costs nothing. Fails at 6 calls a file. A name that is not ASCII
# may be in UTF-8, ANSI or OEM: each further reading tried costs one open
# more, and nothing else, so it fails at 8. The console mode is asked at
# most once a standard stream.
# Usage: wine_calls_test.sh WINE QUILVEX_EXE
set -eu
wine=$1
# Wine with its server held up for each run.
held=$(cd "$(dirname "$0")" && pwd)/wine_held.sh
exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# answers PREFIX COUNT: names PREFIX1.bin to PREFIXCOUNT.bin, y after each
# but the last.
answers() {
  i=1
  while [ "$i" -le "$2" ]; do
    if [ "$i" -lt "$2" ]; then answer=y; else answer=n; fi
    printf '%s%d.bin\n%s\n' "$1" "$i" "$answer"
    i=$((i + 1))
  done
}

# calls PREFIX COUNT: the NT calls of the tool's own thread in a run of
# COUNT files.
calls() {
  answers "$1" "$2" > "answers$2"
  status=0
  WINEDEBUG=+relay sh "$held" "$wine" "$exe" < "answers$2" > /dev/null 2> "trace$2" ||
    status=$?
  if [ "$status" != 0 ]; then
    # What the tool or Wine said, without the trace.
    echo "the run of $2 files $1 failed with status $status:" >&2
    grep -av ':\(Call\|Ret\) ' "trace$2" | tail -n 5 >&2
    exit 1
  fi
  # The thread that opens the first file is the tool's.
  thread=$(grep -a '1\.bin' "trace$2" | head -n 1 | cut -d: -f1)
  [ -n "$thread" ] || { echo "no trace of the tool's opens" >&2; exit 1; }
  grep -a "^$thread:Call ntdll\.Nt" "trace$2" | sed 's/.*Call ntdll\.\(Nt[A-Za-z]*\).*/\1/' |
    sort | uniq -c > "calls$2"
  grep -ac "^$thread:Call ntdll\.Nt" "trace$2"
}

# per_file PREFIX LIMIT: fails unless a file costs less than LIMIT calls.
per_file() {
  i=1
  while [ "$i" -le 13 ]; do
    printf '0123' > "$1$i.bin"
    i=$((i + 1))
  done
  # A first run settles Wine's own start-up, which varies.
  calls "$1" 3 > /dev/null
  few=$(calls "$1" 3)
  many=$(calls "$1" 13)
  echo "NT calls for $1*.bin: $few for 3 files, $many for 13:" \
    "$(((many - few) / 10)) a file"
  join -1 2 -2 2 -a 2 -e 0 -o 0,1.1,2.1 calls3 calls13 |
    awk '$3 != $2 { printf "  %s: %+d a file\n", $1, ($3 - $2) / 10 }'
  if [ $((many - few)) -ge $(($2 * 10)) ]; then
    echo "$2 or more NT calls a file"
    exit 1
  fi
}
per_file f 6
# UTF-8 bytes, found in their first reading; ANSI and OEM are tried too.
per_file "g$(printf '\303\251')" 8

# A handle's kind does not change during a run: the console's mode is asked
# at most once a standard stream (the tool asks standard error only when
# standard output is a console), however many reads the answers take. Here
# they take two, as they are more than the 32 KiB buffer holds.
printf '0123' > m.bin
awk 'BEGIN { for (i = 0; i < 5000; i++) printf "m.bin\ny\n"; printf "m.bin\nn\n" }' \
  > answers_many
WINEDEBUG=+relay sh "$held" "$wine" "$exe" < answers_many > /dev/null 2> trace_modes ||
  { echo "the run of 5001 files failed" >&2; exit 1; }
modes=$(grep -ac ':Call [A-Za-z0-9]*\.GetConsoleMode(' trace_modes || :)
echo "GetConsoleMode: $modes calls in a run of two reads"
if [ "$modes" -gt 3 ]; then
  echo "the console's mode is asked more than once a standard stream"
  exit 1
fi
