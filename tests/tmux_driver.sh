#!/bin/sh
# The tests' one driver of a terminal: tmux, on a private server named
# SERVER, with one session whose screen a test types at and reads. The
# terminal tests and the Wine console's tests both go through it.
#
# Usage: tmux_driver.sh SERVER ACTION [ARGUMENT...]
#   start WIDTH HEIGHT COMMAND  starts COMMAND, run by sh, on a terminal of
#                               WIDTH columns and HEIGHT lines
#   type TEXT                   types TEXT as it is, then Enter
#   write TEXT                  types TEXT as it is
#   press KEY...                presses each KEY, named as tmux names it
#                               (m, C-d)
#   screen                      prints the screen's text: wrapped lines
#                               joined, each without its trailing blanks
#   shows TEXT [TIMES [SECONDS]]
#                               waits until TEXT shows TIMES times (1) on
#                               the screen, at most SECONDS (10), asking
#                               every 0.1 s by the clock; fails with the
#                               screen if it never does
#   stop                        ends the server and what runs on it
set -eu
server=$1 action=$2
shift 2

# The commands are sh's, whatever the user's login shell.
run_tmux() { SHELL=/bin/sh TERM=xterm tmux -L "$server" "$@"; }

screen() { run_tmux capture-pane -p -J -t test | sed 's/ *$//'; }

# How often TEXT (from the environment) shows in standard input, overlaps
# counted, byte by byte.
count() {
  LC_ALL=C awk 'BEGIN { RS = "\001" }
    { s = s $0 }
    END { n = 0
      while ((at = index(s, ENVIRON["TEXT"])) > 0) { n++; s = substr(s, at + 1) }
      print n }'
}

case $action in
start) run_tmux new-session -d -x "$1" -y "$2" -s test "$3" ;;
type)
  run_tmux send-keys -t test -l "$1"
  run_tmux send-keys -t test Enter
  ;;
write) run_tmux send-keys -t test -l "$1" ;;
press) run_tmux send-keys -t test "$@" ;;
screen) screen ;;
shows)
  times=${2:-1}
  deadline=$(($(date +%s) + ${3:-10}))
  until [ "$(screen | TEXT=$1 count)" -ge "$times" ]; do
    if [ "$(date +%s)" -gt "$deadline" ]; then
      echo "never shown $times times: $1"
      screen
      exit 1
    fi
    sleep 0.1
  done
  ;;
stop) run_tmux kill-server 2> /dev/null || true ;;
*)
  echo "tmux_driver.sh: no such action: $action" >&2
  exit 2
  ;;
esac
