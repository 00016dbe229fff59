#!/bin/sh
# Builds the Debian package, checks its fields and contents, has lintian
# check it, then unpacks it into a scratch root and runs the program there.
# Usage: package_test.sh BUILD_DIR MAINTAINER DEFAULT_MAINTAINER
set -eu
build=$1 maintainer=$2 default_maintainer=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" > "$work/cpack.log") || {
  cat "$work/cpack.log"
  exit 1
}
deb=$(ls "$work"/quilvex_1.0.0_*.deb)

field() { dpkg-deb -f "$deb" "$1"; }
check() {
  if [ "$(field "$1")" != "$2" ]; then
    echo "$1: '$(field "$1")', expected '$2'"
    exit 1
  fi
}
check Package quilvex
check Version 1.0.0
check Section utils
check Multi-Arch foreign
check Maintainer "$maintainer"
field Description | grep -q 'out.xnq'
# Computed by dpkg-shlibdeps, not written by hand.
field Depends | grep -q 'libc6 (>= '

dpkg-deb -c "$deb" | awk '{print $1, $6}' | sort -k2 > "$work/contents"
for f in '-rwxr-xr-x ./usr/bin/quilvex' \
  '-rw-r--r-- ./usr/share/man/man1/quilvex.1.gz' \
  '-rw-r--r-- ./usr/share/doc/quilvex/README.md.gz' \
  '-rw-r--r-- ./usr/share/lintian/overrides/quilvex' \
  '-rw-r--r-- ./usr/share/doc/quilvex/changelog.gz' \
  '-rw-r--r-- ./usr/share/doc/quilvex/copyright'; do
  grep -qxF -- "$f" "$work/contents" || { echo "not in package: $f"; exit 1; }
done

# lintian at its most pedantic: no tag at all, but for the overrides the
# package carries. Only the maintainer left at its default may be flagged
# for its address.
lintian --fail-on none --pedantic --display-info --display-experimental \
  "$deb" > "$work/lintian" 2>&1
grep -v '^running with root privileges' "$work/lintian" |
  grep '^[EWIPX]: ' > "$work/findings" || true
if [ "$maintainer" = "$default_maintainer" ]; then
  grep -v -e 'maintainer' -e 'malformed-contact' "$work/findings" \
    > "$work/remaining" || true
  mv "$work/remaining" "$work/findings"
fi
if [ -s "$work/findings" ]; then
  echo "lintian:"
  cat "$work/findings"
  exit 1
fi

dpkg-deb -x "$deb" "$work/root"
# Position-independent, a guarded stack, read-only relocations bound at
# start. Fortified functions and control-flow notes cannot show here: the
# program needs no fortified call, and Debian 12's C start files carry no
# IBT or SHSTK notes, so that no program linked on it has them.
if command -v hardening-check > /dev/null; then
  hardening-check --nofortify --nocfprotection "$work/root/usr/bin/quilvex"
fi
"$work/root/usr/bin/quilvex" -v | head -n 1 |
  grep -qx 'Quilvex version 1.0.0.0  Copyright (c) 2026 The Quilvex authors'
(cd "$work" && printf 'cpack.log\nn\n' | "$work/root/usr/bin/quilvex" > /dev/null)
grep -qx '0x00000000,"cpack.log"' "$work/out.xnq"
gzip -dc "$work/root/usr/share/doc/quilvex/changelog.gz" | head -n 1 |
  grep -qx 'quilvex (1.0.0) unstable; urgency=medium'
echo "package $deb checked; lintian reports no tag"
