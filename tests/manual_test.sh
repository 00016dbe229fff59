#!/bin/sh
# The manual page lints clean and renders.
# Usage: manual_test.sh quilvex.1 VERSION
set -eu
page=$1
version=$2
# Style notes too; a stale mandoc.db on the machine is not the page's fault.
lint=$(mandoc -T lint -W style "$page" 2>&1 | grep -v "mandoc.db") || true
if [ -n "$lint" ]; then
  echo "$lint"
  exit 1
fi
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES AUTHORS \
  DIAGNOSTICS "SEE ALSO"; do
  printf '%s\n' "$rendered" | grep -q "^$section\$" || {
    echo "missing section: $section"
    exit 1
  }
done
printf '%s\n' "$rendered" | grep -q 'Which file would you like to go first?'
# The footer names the tool and its version, not an empty system field.
printf '%s\n' "$rendered" | tail -n 1 | grep -q "^Quilvex $version " || {
  echo "the footer does not name version $version"
  exit 1
}
echo "manual page lints clean and renders"
