#!/bin/sh
# Ctrl-C at a question ends the program as Windows ends a console program:
# no message of the tool's own, and an out.xnq that holds no layout. Under
# Wine the end comes before the console read returns, and the exit status
# is not Windows' 0xC000013A, so only what the user sees is checked here.
# Usage: console_control_c_test.sh WINE QUILVEX_EXE
set -eu
wine=$1 exe=$2
command -v tmux > /dev/null || { echo "tmux is not installed"; exit 77; }
work=$(mktemp -d)
server=quilvex-control-c-$$
trap 'tmux -L "$server" kill-server 2> /dev/null || true; rm -rf "$work"' EXIT
printf '0123' > "$work/a.bin"
printf 'v1.00\n0x00000000,"old"\n0x00000001,""\n' > "$work/out.xnq"

TERM=xterm tmux -L "$server" new-session -d -x 150 -y 20 -s console \
  "cd '$work' && LANG=C.UTF-8 WINEDEBUG=-all '$wine' '$exe'; echo '[ended]'; sleep 60"
screen() { tmux -L "$server" capture-pane -p -t console 2>&1; }
wait_for() {  # wait_for TEXT SECONDS
  tries=0
  until screen | grep -qF -- "$1"; do
    tries=$((tries + 1))
    if [ $tries -gt $(($2 * 10)) ]; then
      echo "never shown: $1"
      screen
      exit 1
    fi
    sleep 0.1
  done
}
wait_for 'Which file would you like to go first?' 120
tmux -L "$server" send-keys -t console C-c
wait_for '[ended]' 30
if screen | grep -q 'quilvex:'; then
  echo "a message after Ctrl-C:"
  screen
  exit 1
fi
if [ -s "$work/out.xnq" ]; then
  echo "out.xnq is not empty after Ctrl-C"
  exit 1
fi
echo "Ctrl-C at a question ended the program without a message"
