#!/bin/sh
# Installs as a plain `cmake --install` does, into a scratch DESTDIR and
# then under a scratch --prefix; checks that exactly the program, its
# manual, README and license are installed (nothing of Debian's), and runs
# the installed program; then uninstalls each as README says, and checks
# that nothing of the package is left, its own folders included, while
# the shared ones stay.
# Usage: install_test.sh BUILD_DIR
set -eu
build=$1
root=$(mktemp -d)
# The build's own record of a real install is put back afterwards.
manifest=$build/install_manifest.txt
destdir_record=$build/install_destdir.txt
for file in "$manifest" "$destdir_record"; do
  [ -f "$file" ] && cp "$file" "$root/$(basename "$file")"
done
trap 'for file in "$manifest" "$destdir_record"; do
    [ -f "$root/$(basename "$file")" ] && cp "$root/$(basename "$file")" "$file"
  done
  rm -rf "$root"' EXIT

# check_install TREE PREFIX: what the install under PREFIX put in TREE.
check_install() {
  (cd "$1" && find . -type f | LC_ALL=C sort) > "$root/installed"
  for file in bin/quilvex share/doc/quilvex/LICENSE \
    share/doc/quilvex/README.md share/man/man1/quilvex.1; do
    echo ".$2/$file"
  done > "$root/expected"
  if ! cmp -s "$root/installed" "$root/expected"; then
    echo "installed, against what should be:"
    diff "$root/installed" "$root/expected" || true
    exit 1
  fi
  "$1$2/bin/quilvex" -v > "$root/version"
  printf 'Quilvex version 1.0.0.0  Copyright (c) 2026 The Quilvex authors\nFunction: Creates xnq file.\nOptions:\n\t-v\tPrints the version number.\n' > "$root/expected"
  cmp "$root/version" "$root/expected"
}

# check_uninstall TREE PREFIX: nothing of the package left, and the shared
# folders, which other packages use, still there.
check_uninstall() {
  left=$(cd "$1" && find . -type f)
  if [ -n "$left" ] || [ -e "$1$2/share/doc/quilvex" ]; then
    echo "left after uninstalling: $left"
    ls -R "$1"
    exit 1
  fi
  for folder in bin share/man/man1 share/doc; do
    [ -d "$1$2/$folder" ] || {
      echo "uninstalling removed the shared folder $2/$folder"
      exit 1
    }
  done
}

# Staged under DESTDIR: the manifest names /usr/local, and uninstalling
# removes the staged files, not /usr/local's, without DESTDIR given again.
DESTDIR="$root/tree" cmake --install "$build" --prefix /usr/local > /dev/null
check_install "$root/tree" /usr/local
cmake --build "$build" --target uninstall > "$root/log" ||
  { cat "$root/log"; exit 1; }
check_uninstall "$root/tree" /usr/local
grep -q "Removing $root/tree/usr/local/bin/quilvex" "$root/log"
if grep -v "$root/tree" "$root/log" | grep -q "^-- Removing"; then
  echo "uninstalling removed files outside the DESTDIR:"
  cat "$root/log"
  exit 1
fi

# Staged under a DESTDIR given relative to the folder the install runs in:
# the uninstall, run from elsewhere, finds it all the same.
mkdir "$root/here"
(cd "$root/here" && DESTDIR=stage cmake --install "$build" --prefix /usr/local) \
  > /dev/null
check_install "$root/here/stage" /usr/local
cmake --build "$build" --target uninstall > "$root/log" ||
  { cat "$root/log"; exit 1; }
check_uninstall "$root/here/stage" /usr/local

# A file removed since the install is reported, and the record kept, so
# that uninstalling can be tried again.
DESTDIR="$root/tree" cmake --install "$build" --prefix /usr/local > /dev/null
rm "$root/tree/usr/local/share/man/man1/quilvex.1"
if cmake --build "$build" --target uninstall > "$root/log" 2>&1; then
  echo "an uninstall that missed a file succeeded"
  exit 1
fi
grep -q "Not found: $root/tree/usr/local/share/man/man1/quilvex.1" "$root/log"
[ -f "$manifest" ] || { echo "the manifest was not kept"; exit 1; }
[ ! -e "$root/tree/usr/local/bin/quilvex" ] ||
  { echo "the files that were there were not removed"; exit 1; }

# Installed under another prefix.
cmake --install "$build" --prefix "$root/prefix" > /dev/null
check_install "$root/prefix" ""
cmake --build "$build" --target uninstall > "$root/log" ||
  { cat "$root/log"; exit 1; }
check_uninstall "$root/prefix" ""
echo "installed, ran and uninstalled quilvex under a DESTDIR and a prefix"
