#!/bin/sh
# Builds the release packages of the source folder this script stands in,
# into DIR: the Debian package (with dpkg-buildpackage), the .tar.gz of the
# Linux program and the .zip of the 32-bit Windows program, or only the
# kinds named. Everything is built in a scratch folder: nothing is
# installed, and the source folder is left as it was.
#
# Two builds of one source give the same packages to the bit: every time
# recorded is SOURCE_DATE_EPOCH, the date of debian/changelog's latest entry
# unless it is set, as dpkg-buildpackage has it, so that the .deb is the
# same however it is built; and the archives are made in name order, owned
# by 0:0, with modes that no umask changes.
#
# Usage: sh scripts/build-packages.sh DIR [deb] [tar.gz] [zip]
set -eu

fail() {
  echo "build-packages: $*" >&2
  exit 1
}

[ $# -ge 1 ] || fail "usage: sh scripts/build-packages.sh DIR [deb] [tar.gz] [zip]"
out=$1
shift
kinds=${*:-deb tar.gz zip}
for kind in $kinds; do
  case $kind in
  deb | tar.gz | zip) ;;
  *) fail "unknown kind of package: $kind (deb, tar.gz or zip)" ;;
  esac
done

source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" \
    -STimestamp) && [ -n "$SOURCE_DATE_EPOCH" ] ||
    fail "no date in $source_dir/debian/changelog"
fi
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd)

# The version, as CMake has it once the Linux build is configured.
configure_release() {  # configure_release BUILD_DIR [CMAKE_OPTION...]
  build=$1
  shift
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DQUILVEX_TESTS=OFF "$@"
}
configure_release "$work/linux" > /dev/null
version=$(cat "$work/linux/version.txt")
[ -n "$version" ] || fail "CMake gives no version"

# The Debian package, built from a copy of the sources: dpkg-buildpackage
# writes beside the folder it builds, and debhelper inside it. The copy
# leaves out git's data, the builds, and DIR and the scratch folder where
# they lie in the sources.
deb() {
  tree=$work/quilvex-$version
  mkdir "$tree"
  set -- --exclude=./.git --exclude=./build --exclude='./obj-*'
  for folder in "$out" "$work"; do
    case $folder/ in
    "$source_dir"/*) set -- "$@" "--exclude=./${folder#"$source_dir"/}" ;;
    esac
  done
  tar -C "$source_dir" "$@" -cf "$work/sources.tar" .
  tar -C "$tree" -xf "$work/sources.tar"
  (cd "$tree" && dpkg-buildpackage -us -uc -b)
  for file in "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes; do
    cp "$file" "$out/"
  done
}

# A release build of the tool, installed stripped into PREFIX.
install_release() {  # install_release BUILD_DIR PREFIX [CMAKE_OPTION...]
  build=$1 prefix=$2
  shift 2
  configure_release "$build" "$@"
  cmake --build "$build"
  cmake --install "$build" --prefix "$prefix" --strip
}

# The .tar.gz: one folder named for the version and the machine, holding
# bin/ and share/ with the license and README beside them.
tarball() {
  name=quilvex-$version-Linux-$(uname -m)
  folder=$work/tarball/$name
  install_release "$work/linux" "$folder"
  mv "$folder/share/doc/quilvex/LICENSE" "$folder/share/doc/quilvex/README.md" \
    "$folder/"
  rm -r "$folder/share/doc"
  # Programs and folders rwxr-xr-x, the rest rw-r--r--, whatever the umask.
  LC_ALL=C tar -C "$work/tarball" --format=gnu --sort=name --owner=0 \
    --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --mode=u+w,go-w,a+rX -cf "$work/$name.tar" "$name"
  gzip -9n < "$work/$name.tar" > "$out/$name.tar.gz"
}

# The .zip: quilvex.exe, its README and the license, at the top.
zipfile() {
  name=quilvex-$version-win32
  folder=$work/zip
  install_release "$work/windows" "$folder" \
    --toolchain "$source_dir/cmake/mingw-i686.cmake"
  chmod 0644 "$folder/LICENSE.txt" "$folder/README.txt"
  chmod 0755 "$folder/quilvex.exe"
  touch -d "@$SOURCE_DATE_EPOCH" "$folder"/*
  # Named in byte order. zip writes local times: in UTC they are
  # SOURCE_DATE_EPOCH's. -X leaves out the extra fields, which would hold
  # the builder's uid and gid.
  rm -f "$out/$name.zip"
  (cd "$folder" && TZ=UTC0 zip -X -q "$out/$name.zip" $(LC_ALL=C ls))
}

for kind in $kinds; do
  case $kind in
  deb) deb ;;
  tar.gz) tarball ;;
  zip) zipfile ;;
  esac
done
