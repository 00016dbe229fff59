#!/bin/sh
# The Windows program at a console: Wine under tmux gives it one.
#
# code_page: typed bytes arrive in the console's input code page (437: e
# acute is 0x82), not the ANSI code page that Windows reads names in (1252:
# 0xe9). The name typed must open the file it names, and out.xnq must list
# the bytes as they came. A name that code page 437 cannot hold is refused
# and asked for again, not opened as a best-fit substitute; an answer that
# loses one is not taken for the name after it.
#
# control_c: Ctrl-C at a question ends the program as Windows ends a
# console program: no message of the tool's own, and no layout. Under Wine
# the end comes before the console read returns, and the exit status is not
# Windows' 0xC000013A, so only what the user sees is checked.
#
# typed_932: a name typed at a 932 console that its code page cannot read
# back is refused, and asked for again.
#
# fault: a console read that fails, in the coverage build, whose program
# makes the fault that FAULT names.
#
# Usage: console_test.sh CASE WINE QUILVEX_EXE [FAULT]
set -eu
case=$1 wine=$2 exe=$3 fault=${4:-}
# Wine with its server held up for the run.
held=$(cd "$(dirname "$0")" && pwd)/wine_held.sh
command -v tmux > /dev/null || { echo "tmux is not installed"; exit 77; }
work=$(mktemp -d)
server=quilvex-console-$$
driver() { sh "$(dirname "$0")/tmux_driver.sh" "$server" "$@"; }
trap 'driver stop; rm -rf "$work"' EXIT
printf '0123' > "$work/café.bin"
printf 'v1.00\n0x00000000,"old"\n0x00000001,""\n' > "$work/out.xnq"

# Wine reads the terminal's keys as UTF-8 when its locale says so; its
# console's code page is the locale's (437, or 932 for Japanese, made by
# the locales test where LOCPATH says).
lang=C.UTF-8
if [ "$case" = typed_932 ]; then
  lang=ja_JP.UTF-8
  [ -d "${LOCPATH:-}/$lang" ] || { echo "no $lang locale"; exit 77; }
fi
# The shell outlives a Control-C that ends the program, to show its status.
driver start 150 20 \
  "trap : INT; cd '$work' && LANG=$lang LOCPATH='${LOCPATH:-}' WINEDEBUG=-all QUILVEX_FAULT='$fault' sh '$held' '$wine' '$exe'; echo \"[status \$?]\"; sleep 60"
wait_for() { driver shows "$1" 1 "$2" || exit 1; }  # wait_for TEXT SECONDS
type_line() { driver type "$1"; }

wait_for 'Which file would you like to go first?' 120
case $case in
code_page)
  # A name past 79 bytes is refused whole, and asked for again.
  type_line "$(printf '%080d' 0)"
  wait_for 'quilvex: cannot open "0000000000' 30
  wait_for 'the name is longer than 79 bytes' 30
  # One of 79 bytes is a name like any other.
  type_line "$(printf '%079d' 0)"
  wait_for "$(printf '%079d' 0)\": No such file or directory" 30
  type_line '日本.bin'
  wait_for "the console's code page cannot hold every character of the name" 30
  type_line 'café.bin'
  wait_for 'Would you like to add another file? [y/n]' 30
  # An answer that loses a character: the y counts, and what is refused
  # next is the empty rest of its line, as what it is.
  type_line 'y日'
  wait_for 'quilvex: cannot open "": empty file name' 30
  type_line 'café.bin'
  wait_for 'go next? café.bin' 30
  type_line n
  wait_for '[status 0]' 30
  printf 'v1.00\n0x00000000,"caf\202.bin"\n0x00000004,"caf\202.bin"\n0x00000008,""\n' > "$work/expected"
  if ! cmp -s "$work/expected" "$work/out.xnq"; then
    echo "out.xnq is not as expected:"
    od -c "$work/out.xnq"
    exit 1
  fi
  echo "a name typed at the console opened its file and was listed as typed"
  ;;
control_c)
  driver press C-c
  wait_for '[status' 30
  if driver screen | grep -q 'quilvex:'; then
    echo "a message after Ctrl-C:"
    driver screen
    exit 1
  fi
  if [ -s "$work/out.xnq" ]; then
    echo "out.xnq is not empty after Ctrl-C"
    exit 1
  fi
  echo "Ctrl-C at a question ended the program without a message"
  ;;
typed_932)
  # At a 932 console, U+F8F0 is given in the code page by Wine's tables but
  # not read back: a typed name valid in no reading, to be typed again.
  type_line "a$(printf '\357\243\260').bin"
  wait_for "the name is not valid in the console's code page: type it again" 30
  type_line 'missing.bin'
  wait_for 'quilvex: cannot open "missing.bin": No such file or directory' 30
  echo "a name typed that the console's code page cannot read back is asked again"
  ;;
fault)
  # A console read that fails as Wine's never does (the coverage build's
  # faults): the run ends with the message, and leaves no layout.
  case $fault in
  console-read-failure) said='quilvex: read error: Cannot allocate memory' ;;
  console-read-nothing) said='quilvex: unexpected end of input' ;;
  console-convert-failure) said='quilvex: read error: ' ;;
  esac
  type_line 'café.bin'
  wait_for "$said" 30
  wait_for '[status 1]' 30
  if [ -s "$work/out.xnq" ]; then
    echo "out.xnq is not empty after a failure"
    exit 1
  fi
  echo "$fault: reported"
  ;;
*)
  echo "no such case: $case"
  exit 2
  ;;
esac
