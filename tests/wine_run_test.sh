#!/bin/sh
# Runs quilvex.exe under Wine from a Unix shell, with its answers and its
# console output through pipes or files as the shell redirects them, and
# checks them byte for byte: CR LF on the console, LF in out.xnq. The
# shipped 32-bit program runs under user-mode emulation, where each start
# costs about 40 s, so this is a small set of cases.
# Usage: wine_run_test.sh CASE WINE QUILVEX_EXE
set -eu
case=$1 wine=$2 exe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '0123456789abcdef' > a.bin
: > empty.bin
awk 'BEGIN { for (i = 0; i < 291; i++) printf "c" }' > c.bin
old='v1.00\n0x00000000,"old"\n0x00000001,""\n'
printf "$old" > out.xnq

# run ARGUMENT... : in the current folder, the answers from the file
# "answers" of the scratch folder, where console, errors and status go.
run() {
  # The status is kept in a file, as the pipe's is cat's.
  {
    if "$wine" "$exe" "$@" < "$work/answers" 2> "$work/errors"; then
      status=0
    else
      status=$?
    fi
    echo "$status" > "$work/status"
  } | cat > "$work/console"
}
expect() {  # expect FILE PRINTF-FORMAT
  printf "$2" > expected
  if ! cmp -s expected "$1"; then
    echo "$1 differs from what was expected:"
    od -c "$1" | head -n 20
    echo "expected:"
    od -c expected | head -n 20
    exit 1
  fi
}

first='Which file would you like to go first? '
another='Would you like to add another file? [y/n] '
next='Which file would you like to go next? '
closing='XNQ successfully written.\r\n'
case $case in
three_files)
  printf 'a.bin\ny\nempty.bin\ny\nc.bin\nn\n' > answers
  run
  expect status '0\n'
  expect errors ''
  expect console "$first$another$next$another$next$another$closing"
  expect out.xnq 'v1.00\n0x00000000,"a.bin"\n0x00000010,"empty.bin"\n0x00000010,"c.bin"\n0x00000133,""\n'
  ;;
version)
  : > answers
  run -v
  expect status '0\n'
  expect console 'Quilvex version 1.0.0.0  Copyright (c) 2026 The Quilvex authors\r\nFunction: Creates xnq file.\r\nOptions:\r\n\t-v\tPrints the version number.\r\n'
  expect out.xnq "$old"
  ;;
missing_file)
  printf 'missing.bin\nn\n' > answers
  run
  expect status '1\n'
  expect console "$first"
  expect errors 'quilvex: cannot open "missing.bin": No such file or directory\r\n'
  expect out.xnq ''
  ;;
crlf_answers)
  printf 'a.bin\r\ny\r\nc.bin\r\nn\r\n' > answers
  run
  expect status '0\n'
  expect console "$first$another$next$another$closing"
  expect out.xnq 'v1.00\n0x00000000,"a.bin"\n0x00000010,"c.bin"\n0x00000133,""\n'
  ;;
system32)
  # Run in System32, as from an elevated Command Prompt: the 32-bit program
  # must measure System32's own notepad.exe, not SysWOW64's, and leave
  # out.xnq in System32.
  windows=${WINEPREFIX:-$HOME/.wine}/drive_c/windows
  size=$(wc -c < "$windows/system32/notepad.exe")
  [ "$size" != "$(wc -c < "$windows/syswow64/notepad.exe")" ] || {
    echo "the two notepad.exe are the same size: nothing to tell apart"
    exit 77
  }
  rm -f "$windows/system32/out.xnq" "$windows/syswow64/out.xnq"
  trap 'rm -rf "$work" "$windows/system32/out.xnq" "$windows/syswow64/out.xnq"' EXIT
  printf 'notepad.exe\r\nn\r\n' > answers
  (cd "$windows/system32" && run)
  expect status '0\n'
  expect errors ''
  [ ! -e "$windows/syswow64/out.xnq" ] || {
    echo "out.xnq was written to SysWOW64"
    exit 1
  }
  expect "$windows/system32/out.xnq" \
    "v1.00\n0x00000000,\"notepad.exe\"\n0x$(printf %08x "$size"),\"\"\n"
  ;;
stdout_is_layout)
  # The shell's own handles, which Wine describes without their volume:
  # out.xnq as standard output cannot be told from another volume's file
  # of the same index, and is refused all the same; the shell has emptied
  # it.
  printf 'a.bin\nn\n' > answers
  status=0
  "$wine" "$exe" < answers > out.xnq 2> errors || status=$?
  echo "$status" > status
  expect status '1\n'
  expect errors 'quilvex: cannot create "out.xnq": it cannot be told apart from the tool'"'"'s standard output\r\n'
  expect out.xnq ''
  ;;
stdin_is_layout)
  status=0
  "$wine" "$exe" < out.xnq > console 2> errors || status=$?
  echo "$status" > status
  expect status '1\n'
  expect errors 'quilvex: cannot create "out.xnq": it cannot be told apart from the tool'"'"'s standard input\r\n'
  expect out.xnq "$old"
  ;;
control_z_give_back)
  # What follows the Control-Z that ended the answers is given back with
  # the rest, to whoever reads standard input next.
  printf 'a.bin\r\nn\032abcd' > answers
  { "$wine" "$exe" > console 2> errors; echo "$?" > status; cat > rest; } < answers
  expect status '0\n'
  expect rest '\032abcd'
  ;;
code_page_932)
  # Messages as a Japanese Windows shows them (code page 932, where the
  # second byte of a character may be 0x5C): a character's two bytes stay
  # together, no C1 escapes, and a name cut after a lead byte says so
  # without taking the closing quote.
  mkdir -p "$work/locale"
  # localedef's warnings make its status non-zero; the folder tells.
  localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" 2> /dev/null || :
  [ -d "$work/locale/ja_JP.UTF-8" ] ||
    { echo "cannot make the ja_JP locale"; exit 77; }
  run932() {
    status=0
    LANG=ja_JP.UTF-8 LOCPATH="$work/locale" "$wine" "$exe" < answers \
      > console 2> errors || status=$?
    echo "$status" > status
  }
  printf '\225\134x.bin\nn\n' > answers
  run932
  expect status '1\n'
  expect errors 'quilvex: cannot open "\225\\x.bin": No such file or directory\r\n'
  printf '\302\225\134.bin\nn\n' > answers
  run932
  expect errors 'quilvex: cannot open "\302\225\\.bin": No such file or directory\r\n'
  name78=$(awk 'BEGIN { for (i = 0; i < 78; i++) printf "a" }')
  printf '%s\225\nn\n' "$name78" > answers
  run932
  expect errors "quilvex: cannot open \"$name78\\\\225\": the name ends inside a character, as a name cut at 79 bytes may\\r\\n"
  # A lead byte before ESC is valid in none of UTF-8, 932 or the OEM code
  # page, and not cut: the tool says what to do, not Windows' error 1113.
  printf '\201\033X\nn\n' > answers
  run932
  expect status '1\n'
  expect errors "quilvex: cannot open \"\\\\201\\\\033X\": the name is not valid in UTF-8, ANSI or OEM: save the answers in UTF-8 or in the console's code page\\r\\n"
  ;;
*)
  echo "no such case: $case"
  exit 2
  ;;
esac
echo "$exe: $case as expected"
