#!/bin/sh
# Builds the .tar.gz as scripts/build-packages.sh makes it, under umask 077
# and in another time zone, and checks that it unpacks to one folder named
# for the version and the machine, laid out as tarballs are, made as a
# reproducible archive (members in name order, owned by 0:0 as numbers,
# modes 0755 and 0644, every time SOURCE_DATE_EPOCH's), and that the
# program runs from it.
# Usage: tarball_test.sh SOURCE_DIR
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(umask 077 && TZ=Asia/Tokyo SOURCE_DATE_EPOCH=1700000000 \
  sh "$source_dir/scripts/build-packages.sh" "$work" tar.gz) \
  > "$work/build.log" 2>&1 || {
  cat "$work/build.log"
  exit 1
}
name=quilvex-1.0.0-Linux-$(uname -m)
tarball=$work/$name.tar.gz

# Mode, owner, time and name of each member, in the archive's order.
tar -tvzf "$tarball" --numeric-owner --full-time --utc |
  awk '{ print $1, $2, $4, $5, $6 }' > "$work/members"
d="drwxr-xr-x 0/0 2023-11-14 22:13:20" f="-rw-r--r-- 0/0 2023-11-14 22:13:20"
cat > "$work/expected" <<END
$d $name/
$f $name/LICENSE
$f $name/README.md
$d $name/bin/
-rwxr-xr-x 0/0 2023-11-14 22:13:20 $name/bin/quilvex
$d $name/share/
$d $name/share/man/
$d $name/share/man/man1/
$f $name/share/man/man1/quilvex.1
END
if ! cmp -s "$work/members" "$work/expected"; then
  echo "$name.tar.gz holds, against what it should:"
  diff "$work/members" "$work/expected" || true
  exit 1
fi
# Owner and group as numbers alone, with no builder's name beside them.
if tar -tvzf "$tarball" | grep -v ' 0/0 '; then
  echo "members above are not owned by 0/0"
  exit 1
fi
# gzip records no name and no time.
[ "$(od -An -tx1 -j4 -N4 "$tarball" | tr -d ' ')" = 00000000 ] || {
  echo "the gzip header holds a time"
  exit 1
}

mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
"$work/unpacked/$name/bin/quilvex" -v | head -n 1 |
  grep -qx 'Quilvex version 1.0.0.0  Copyright (c) 2026 The Quilvex authors'
cmp "$work/unpacked/$name/LICENSE" "$source_dir/LICENSE"

# A kind of package the script does not know is refused, with nothing built.
mkdir "$work/refused"
if sh "$source_dir/scripts/build-packages.sh" "$work/refused" tgz \
  2> "$work/refused.err"; then
  echo "build-packages.sh built an unknown kind of package"
  exit 1
fi
grep -qx 'build-packages: unknown kind of package: tgz (deb, tar.gz or zip)' \
  "$work/refused.err"
[ -z "$(ls "$work/refused")" ]
echo "$name.tar.gz unpacks to $name/, made as a reproducible archive, and runs"
