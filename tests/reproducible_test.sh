#!/bin/sh
# The packages of the committed sources are the same to the bit whoever
# builds them. reprotest builds them twice, the second time varying what it
# knows how to vary (the build path, the time, the time zone, the locale,
# umask 002, the number of CPUs, host and domain name, home, the order in
# which the file system lists a folder, and more). Then what reprotest does
# not vary: a clone made under umask 077 and built under umask 077 by a
# user who is not root, on another file system where there is one (tmpfs,
# whose folders have other sizes than ext4's), sources without git, and
# the .deb that dpkg-buildpackage builds by itself.
# The package's own tests are left out of these builds (nocheck):
# package_test runs them, and here they would meet what reprotest varies
# (faketime's preloaded library, a namespace without root) rather than
# the tool.
# Usage: reproducible_test.sh SOURCE_DIR
# Exits 77 (skipped) where the sources are not a git checkout.
set -eu
source_dir=$1
git -C "$source_dir" rev-parse --git-dir > /dev/null 2>&1 || {
  echo "not a git checkout: nothing to clone"
  exit 77
}
commit=$(git -C "$source_dir" rev-parse HEAD)
unset SOURCE_DATE_EPOCH
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
artifacts='packages/*.deb packages/*.tar.gz packages/*.zip'
status=0

clone() {  # clone FOLDER
  git clone -q --no-checkout "$source_dir" "$1"
  git -C "$1" checkout -q "$commit"
}

# Every package in FOLDER is the same as the first build's.
same_as_first() {  # same_as_first FOLDER WHAT
  for package in "$work"/store/control/source-root/packages/*; do
    case $package in *.buildinfo | *.changes) continue ;; esac
    name=$(basename "$package")
    if cmp -s "$package" "$1/$name"; then
      echo "$name: the same $2"
    else
      echo "$name: differs $2"
      status=1
    fi
  done
}

# reprotest. Its file ordering needs FUSE, which not every machine lets a
# build mount: there it is left out, and said so. The scratch folder is
# inside the sources, so that the whole build runs on the shuffled mount.
clone "$work/source"
vary=-user_group
if ! command -v disorderfs > /dev/null ||
  ! mkdir "$work/mounted" ||
  ! disorderfs --reverse-dirents=yes "$work/source" "$work/mounted" \
    > /dev/null 2>&1; then
  echo "disorderfs cannot mount here: file ordering is not varied"
  vary="$vary,-fileordering"
else
  fusermount -u "$work/mounted"
fi
# Host and domain names are set in a new UTS namespace.
if ! unshare -r --uts true 2> /dev/null; then
  echo "no UTS namespace here: host and domain names are not varied"
  vary="$vary,-domain_host"
fi
if ! (cd "$work" && reprotest --vary="$vary" --min-cpus=1 --no-diffoscope \
  --store-dir "$work/store" -s source \
  'mkdir .scratch && DEB_BUILD_OPTIONS=nocheck TMPDIR=$PWD/.scratch sh scripts/build-packages.sh packages' \
  "$artifacts" > "$work/reprotest.log" 2>&1); then
  cat "$work/reprotest.log"
  echo "reprotest: the packages differ between its two builds"
  exit 1
fi
grep -A5 '^Reproduction successful' "$work/reprotest.log" || true

# A clone made under umask 077, built under umask 077 by another user than
# root where the test runs as root, in a scratch folder on tmpfs where
# there is one.
(umask 077 && clone "$work/private")
scratch=/tmp where=""
if [ "$(stat -f -c %T /dev/shm 2> /dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d -p /dev/shm)
  chmod 1777 "$scratch"
  where=", on tmpfs"
  trap 'rm -rf "$work" "$scratch"' EXIT
fi
build_as_user() {  # build_as_user FOLDER
  if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$1"
    (cd "$1" && umask 077 && setpriv --reuid=nobody --regid=nogroup \
      --clear-groups --reset-env env TMPDIR="$scratch" \
      DEB_BUILD_OPTIONS=nocheck sh scripts/build-packages.sh packages)
  else
    (cd "$1" && umask 077 && TMPDIR=$scratch DEB_BUILD_OPTIONS=nocheck \
      sh scripts/build-packages.sh packages)
  fi
}
build_as_user "$work/private" > "$work/private.log" 2>&1 || {
  cat "$work/private.log"
  exit 1
}
same_as_first "$work/private/packages" "under umask 077, as $(
  [ "$(id -u)" = 0 ] && echo nobody || id -un)$where"

# Without git, the same packages, every time in them the date of
# debian/changelog's latest entry.
mkdir "$work/exported"
git -C "$source_dir" archive "$commit" | tar -x -C "$work/exported"
(cd "$work/exported" && DEB_BUILD_OPTIONS=nocheck \
  sh scripts/build-packages.sh packages) \
  > "$work/exported.log" 2>&1 || {
  cat "$work/exported.log"
  exit 1
}
same_as_first "$work/exported/packages" "without git"
changelog_time=$(date -u -d "@$(dpkg-parsechangelog \
  -l "$work/exported/debian/changelog" -STimestamp)" '+%Y-%m-%d %H:%M')
packages=$work/exported/packages
times=$(
  tar -tvzf "$packages"/quilvex-*.tar.gz --full-time --utc |
    awk '{ print $4, substr($5, 1, 5) }'
  TZ=UTC0 zipinfo -T "$packages"/quilvex-*.zip |
    awk '$1 ~ /^-/ { print substr($7, 1, 4) "-" substr($7, 5, 2) "-" \
      substr($7, 7, 2), substr($7, 10, 2) ":" substr($7, 12, 2) }'
  dpkg-deb --fsys-tarfile "$packages"/quilvex_*.deb | tar -tv --full-time --utc |
    awk '{ print $4, substr($5, 1, 5) }')
if printf '%s\n' "$times" | grep -vxF "$changelog_time"; then
  echo "without git, the times above are not debian/changelog's $changelog_time"
  status=1
else
  echo "without git, every time is debian/changelog's $changelog_time"
fi

# The Debian way, dpkg-buildpackage in the source folder, gives the same
# .deb as the script.
clone "$work/direct"
(cd "$work/direct" && dpkg-buildpackage -us -uc -b) > "$work/direct.log" 2>&1 || {
  cat "$work/direct.log"
  exit 1
}
for deb in "$work"/quilvex_*.deb; do
  name=$(basename "$deb")
  if cmp -s "$deb" "$work/store/control/source-root/packages/$name"; then
    echo "$name: the same built by dpkg-buildpackage"
  else
    echo "$name: differs built by dpkg-buildpackage"
    status=1
  fi
done
exit $status
