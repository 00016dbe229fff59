#!/bin/sh
# Installs into a scratch DESTDIR as a plain `cmake --install` does, checks
# that exactly the program, its manual, README and license are installed
# (nothing of Debian's, such as lintian overrides), and runs the installed
# program; then uninstalls it as README says, through the manifest, and
# checks that nothing is left.
# Usage: install_test.sh BUILD_DIR
set -eu
build=$1
root=$(mktemp -d)
# The build's own manifest, of a real install, is put back afterwards.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp "$manifest" "$root/manifest"
trap '[ -f "$root/manifest" ] && cp "$root/manifest" "$manifest";
  rm -rf "$root"' EXIT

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

# The manifest names the files as installed, without the DESTDIR.
sed "s|^|$root/tree|" "$manifest" | xargs -d '\n' rm -f
left=$(cd "$root/tree" && find . -type f)
if [ -n "$left" ]; then
  echo "left after uninstalling through the manifest: $left"
  exit 1
fi
echo "installed and ran $root/tree/usr/local/bin/quilvex"
