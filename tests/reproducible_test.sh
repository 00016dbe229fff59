#!/bin/sh
# Builds the packages of the committed sources twice, from two clones in
# two folders, some seconds apart, with nothing set by hand, and compares
# them byte for byte.
# Usage: reproducible_test.sh SOURCE_DIR PRESET GENERATORS...
# Exits 77 (skipped) where the sources are not a git checkout.
set -eu
source_dir=$1 preset=$2
shift 2
generators=$*
git -C "$source_dir" rev-parse --git-dir > /dev/null 2>&1 || {
  echo "not a git checkout: nothing to clone"
  exit 77
}
commit=$(git -C "$source_dir" rev-parse HEAD)
unset SOURCE_DATE_EPOCH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # build FOLDER
  git clone -q --no-checkout "$source_dir" "$work/$1"
  git -C "$work/$1" checkout -q "$commit"
  (cd "$work/$1" &&
    cmake --preset "$preset" -DQUILVEX_TESTS=OFF > "$work/$1.log" 2>&1 &&
    cmake --build --preset "$preset" >> "$work/$1.log" 2>&1 &&
    cd "build/$preset" &&
    for generator in $generators; do
      cpack -G "$generator" -B "$work/$1-packages" >> "$work/$1.log" 2>&1 ||
        exit 1
    done) || {
    cat "$work/$1.log"
    exit 1
  }
}
build first
sleep 2
build second-in-another-folder

status=0
for package in "$work"/first-packages/*.deb "$work"/first-packages/*.tar.gz \
  "$work"/first-packages/*.zip; do
  [ -e "$package" ] || continue
  name=$(basename "$package")
  if cmp "$package" "$work/second-in-another-folder-packages/$name"; then
    echo "$name: the same in both builds"
  else
    echo "$name: differs between the builds"
    status=1
  fi
done
exit $status
