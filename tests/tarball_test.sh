#!/bin/sh
# Builds the .tar.gz, checks that it unpacks to one folder named for the
# version and the machine, laid out as tarballs are, and runs the program
# from it.
# Usage: tarball_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G TGZ -B "$work" > "$work/cpack.log") || {
  cat "$work/cpack.log"
  exit 1
}
name=quilvex-1.0.0-Linux-$(uname -m)
mkdir "$work/unpacked"
tar -xzf "$work/$name.tar.gz" -C "$work/unpacked"
[ "$(ls "$work/unpacked")" = "$name" ] || {
  echo "$name.tar.gz does not unpack to the one folder $name:"
  ls "$work/unpacked"
  exit 1
}
(cd "$work/unpacked/$name" && find . -type f | sort) > "$work/contents"
printf '%s\n' ./LICENSE ./README.md ./bin/quilvex \
  ./share/man/man1/quilvex.1.gz > "$work/expected"
if ! cmp -s "$work/contents" "$work/expected"; then
  echo "$name.tar.gz holds:"
  cat "$work/contents"
  exit 1
fi
"$work/unpacked/$name/bin/quilvex" -v | head -n 1 |
  grep -qx 'Quilvex version 1.0.0.0  Copyright (c) 2026 The Quilvex authors'
echo "$name.tar.gz unpacks to $name/ and runs"
