#!/bin/sh
# Installs into a scratch DESTDIR as a plain `cmake --install` does, checks
# that exactly the program, its manual, README and license are installed
# (nothing of Debian's, such as lintian overrides), and runs the installed
# program.
# Usage: install_test.sh BUILD_DIR
set -eu
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root/tree" cmake --install "$build" --prefix /usr/local > /dev/null
(cd "$root/tree" && find . -type f | LC_ALL=C sort) > "$root/installed"
printf '%s\n' ./usr/local/bin/quilvex ./usr/local/share/doc/quilvex/LICENSE \
  ./usr/local/share/doc/quilvex/README.md \
  ./usr/local/share/man/man1/quilvex.1 > "$root/expected"
if ! cmp -s "$root/installed" "$root/expected"; then
  echo "installed, against what should be:"
  diff "$root/installed" "$root/expected" || true
  exit 1
fi
"$root/tree/usr/local/bin/quilvex" -v > "$root/version"
printf 'Quilvex version 1.0.0.0  Copyright (c) 2026 The Quilvex authors\nFunction: Creates xnq file.\nOptions:\n\t-v\tPrints the version number.\n' > "$root/expected"
cmp "$root/version" "$root/expected"
echo "installed and ran $root/tree/usr/local/bin/quilvex"
