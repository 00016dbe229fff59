#!/bin/sh
# Runs quilvex.exe under Wine from a Unix shell, with its answers and its
# console output through pipes or files as the shell redirects them, and
# checks them byte for byte: CR LF on the console, LF in out.xnq.
# Usage: wine_run_test.sh CASE WINE QUILVEX_EXE [FAULT]
set -eu
case=$1 wine=$2 exe=$3
# Wine with its server held up for each run.
held=$(cd "$(dirname "$0")" && pwd)/wine_held.sh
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
    if sh "$held" "$wine" "$exe" "$@" < "$work/answers" 2> "$work/errors"; then
      status=0
    else
      status=$?
    fi
    echo "$status" > "$work/status"
  } | cat > "$work/console"
}
# piped_run: the same, with every standard stream a pipe.
piped_run() {
  {
    cat "$work/answers" | {
      if sh "$held" "$wine" "$exe" 2>&1 >&3; then
        status=0
      else
        status=$?
      fi
      echo "$status" > "$work/status"
    } | cat > "$work/errors"
  } 3>&1 | cat > "$work/console"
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
  # A CR that ends the input, after the answer's: the one discarded.
  printf 'a.bin\r\nn\r' > answers
  run
  expect status '0\n'
  expect out.xnq 'v1.00\n0x00000000,"a.bin"\n0x00000010,""\n'
  # A byte-order mark and nothing after it.
  printf '\357\273\277' > answers
  run
  expect status '1\n'
  expect errors 'quilvex: unexpected end of input\r\n'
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
full_disk)
  # out.xnq on a disk that takes nothing, made of the null device that
  # refuses every write: a list long enough to fill the buffer fails on its
  # way (3000 names), or at its end line (1724, whose lines fill all but 6
  # bytes of its 32 KiB), and a short one when it is closed.
  rm out.xnq && ln -s /dev/full out.xnq
  for count in 1 1724 3000; do
    awk -v count="$count" 'BEGIN {
      for (i = 1; i <= count; i++) printf "a.bin\n%s\n", i < count ? "y" : "n"
    }' > answers
    run
    expect status '1\n'
    expect errors 'quilvex: cannot write "out.xnq": No space left on device\r\n'
  done
  ;;
stdout_is_layout)
  # The shell's own handles, which Wine describes without their volume:
  # out.xnq as standard output cannot be told from another volume's file
  # of the same index, and is refused all the same; the shell has emptied
  # it.
  printf 'a.bin\nn\n' > answers
  status=0
  sh "$held" "$wine" "$exe" < answers > out.xnq 2> errors || status=$?
  echo "$status" > status
  expect status '1\n'
  expect errors 'quilvex: cannot create "out.xnq": it cannot be told apart from the tool'"'"'s standard output\r\n'
  expect out.xnq ''
  ;;
stdin_is_layout)
  status=0
  sh "$held" "$wine" "$exe" < out.xnq > console 2> errors || status=$?
  echo "$status" > status
  expect status '1\n'
  expect errors 'quilvex: cannot create "out.xnq": it cannot be told apart from the tool'"'"'s standard input\r\n'
  expect out.xnq "$old"
  ;;
control_z_give_back)
  # What follows the Control-Z that ended the answers is given back with
  # the rest, to whoever reads standard input next.
  printf 'a.bin\r\nn\032abcd' > answers
  { sh "$held" "$wine" "$exe" > console 2> errors; echo "$?" > status; cat > rest; } < answers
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
    LANG=ja_JP.UTF-8 LOCPATH="$work/locale" sh "$held" "$wine" "$exe" < answers \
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
  # The same where the cut character is UTF-8's: its first three bytes.
  name76=$(awk 'BEGIN { for (i = 0; i < 76; i++) printf "a" }')
  printf '%s\360\237\230\nn\n' "$name76" > answers
  run932
  expect errors "quilvex: cannot open \"$name76\\\\360\\\\237\\\\230\": the name ends inside a character, as a name cut at 79 bytes may\\r\\n"
  # A lead byte before ESC is valid in none of UTF-8, 932 or the OEM code
  # page, and not cut: the tool says what to do, not Windows' error 1113.
  printf '\201\033X\nn\n' > answers
  run932
  expect status '1\n'
  expect errors "quilvex: cannot open \"\\\\201\\\\033X\": the name is not valid in UTF-8, ANSI or OEM: save the answers in UTF-8 or in the console's code page\\r\\n"
  ;;
fault)
  # A fault that Wine gives on no demand, made by the program of the
  # coverage build (system_faults_win32.cpp): what it reports, and what it
  # leaves in out.xnq.
  fault=$4
  export QUILVEX_FAULT="$fault"
  printf 'a.bin\nn\n' > answers
  layout='v1.00\n0x00000000,"a.bin"\n0x00000010,""\n'
  failed() {  # failed ERRORS OUT.XNQ: status 1, the one message, out.xnq
    expect status '1\n'
    expect errors "quilvex: $1\r\n"
    expect out.xnq "$2"
  }
  case $fault in
  close-failure)
    run
    failed 'cannot write "out.xnq": Network name deleted' ''
    ;;
  close-failure-removed)
    run
    expect status '1\n'
    expect errors 'quilvex: cannot write "out.xnq": Network name deleted\r\n'
    [ ! -e out.xnq ] || { echo "out.xnq was made again"; exit 1; }
    ;;
  close-input-failure)
    printf 'a.bin\ny\nc.bin\nn\n' > answers
    run
    failed 'cannot close "a.bin": Network name deleted' ''
    ;;
  truncate-failure)
    # Emptying fails too: out.xnq keeps what was written.
    run
    failed 'cannot write "out.xnq": No space left on device' "$layout"
    ;;
  size-failure)
    run
    failed 'cannot measure "a.bin": Invalid function' ''
    ;;
  read-back-failure)
    run
    failed 'cannot read back "out.xnq": Not ready' ''
    ;;
  # A standard stream whose kind cannot be had is not taken for out.xnq.
  no-locks | no-locks-function | no-file-id | stream-kind-failure)
    run
    expect status '0\n'
    expect errors ''
    expect out.xnq "$layout"
    ;;
  lock-failure)
    run
    failed 'cannot create "out.xnq": Permission denied' "$old"
    ;;
  give-back-failure)
    printf 'a.bin\nn\nmore\n' > answers
    run
    failed 'read error: Negative seek' ''
    ;;
  read-no-data)
    # Through a pipe, which Windows reports as ERROR_NO_DATA only where it
    # is non-blocking.
    piped_run
    failed 'read error: Broken pipe' ''
    ;;
  write-nothing)
    # Standard output is a pipe, in blocking mode.
    run
    failed 'write error: Input/output error' ''
    ;;
  kind-failure)
    run
    failed 'cannot open "a.bin": Bad file descriptor' ''
    ;;
  layout-kind-failure)
    run
    failed 'cannot create "out.xnq": Bad file descriptor' "$old"
    ;;
  no-file-index)
    # Files that will not say who they are cannot be told apart: not from
    # out.xnq, nor out.xnq from a file of answers.
    piped_run
    failed 'cannot measure "a.bin": it cannot be told apart from the layout file being written' ''
    run
    failed "cannot create \"out.xnq\": it cannot be told apart from the tool's standard input" ''
    ;;
  layout-gone | layout-replaced | read-back-short)
    run
    failed 'cannot write "out.xnq": changed by another program while it was written' ''
    ;;
  layout-status-failure)
    run
    failed 'cannot write "out.xnq": Not ready' ''
    ;;
  no-description)
    # Standard input that is a folder, which Windows cannot read.
    mkdir folder
    status=0
    sh "$held" "$wine" "$exe" < folder > console 2> errors || status=$?
    echo "$status" > status
    failed 'read error: Windows gives no description of error 1' ''
    ;;
  no-memory-*)
    # Whichever of the three buffers cannot be had, the run says so, and
    # leaves out.xnq empty or as it was.
    run
    expect status '1\n'
    expect errors 'quilvex: cannot allocate a buffer: Cannot allocate memory\r\n'
    [ ! -s out.xnq ] || expect out.xnq "$old"
    ;;
  *)
    echo "no such fault: $fault"
    exit 2
    ;;
  esac
  ;;
*)
  echo "no such case: $case"
  exit 2
  ;;
esac
echo "$exe: $case as expected"
