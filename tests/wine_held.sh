#!/bin/sh
# Runs a Windows program under Wine with Wine's server held up for it.
# Usage: wine_held.sh WINE PROGRAM [ARGUMENT...]
#
# Wine's server shuts down some 3 s after the last of its programs ends, and
# a program that starts as it does so is cut off before it runs ("wine
# client error:0: recvmsg: Connection reset by peer"). So a program of
# Wine's own, cmd.exe, is kept running around the one run here: started
# first, and again if the server's shutdown cut it off, until it says it is
# up. It waits on a pipe that this script holds open, so that it ends when
# this script does, however it ends. The program run gets this script's
# standard streams, and no other descriptor.
set -u
wine=$1
shift
# The 64-bit loader holds the server for the 32-bit programs too, as one
# prefix serves both: a 32-bit Wine may run under qemu, where it takes tens
# of seconds to start.
holding_wine=$(dirname "$wine")/wine64
[ -x "$holding_wine" ] || holding_wine=$wine
tries=0
while :; do
  pipes=$(mktemp -d) || exit 125
  mkfifo "$pipes/in" "$pipes/out" || exit 125
  WINEDEBUG=-all "$holding_wine" cmd /c "echo up& set /p line=" \
    < "$pipes/in" > "$pipes/out" 2> /dev/null &
  exec 8> "$pipes/in" 9< "$pipes/out"
  rm -rf "$pipes"
  IFS= read -r said <&9 || said=
  exec 9<&-
  case $said in up*) break ;; esac
  exec 8>&-
  tries=$((tries + 1))
  if [ "$tries" -eq 3 ]; then
    echo "wine_held: Wine's server did not stay up for cmd.exe" >&2
    exit 125
  fi
done
# A Control-C at a console ends the program, not this script before it.
trap : INT
"$wine" "$@" 8>&-
