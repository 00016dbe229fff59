#!/bin/sh
# Builds the Windows .zip and checks that it holds quilvex.exe, and the
# README written for Windows and the license, both with CR LF line ends.
# The quilvex.exe that it ships is left in SHIPPED_DIR, for the tests that
# run the shipped program.
# Usage: zip_package_test.sh BUILD_DIR CMAKE SHIPPED_DIR
set -eu
build=$1 cmake=$2 shipped=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G ZIP -B "$work" > "$work/cpack.log") || {
  cat "$work/cpack.log"
  exit 1
}
zip=$(ls "$work"/quilvex-1.0.0-*.zip)
mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip")
contents=$(cd "$work/unpacked" && ls | tr '\n' ' ')
if [ "$contents" != "LICENSE.txt README.txt quilvex.exe " ]; then
  echo "unexpected contents of $zip: $contents"
  exit 1
fi
for text in README.txt LICENSE.txt; do
  # Every line ends in CR LF, the last one included.
  if ! awk '!/\r$/ { bare = 1 } END { exit bare }' "$work/unpacked/$text" ||
    [ "$(tail -c 2 "$work/unpacked/$text" | od -An -c | tr -d ' ')" != '\r\n' ]; then
    echo "$text has a line that does not end in CR LF"
    exit 1
  fi
done
grep -q 'Command Prompt' "$work/unpacked/README.txt"
grep -q '^Reading out.xnq' "$work/unpacked/README.txt"
grep -q 'MIT License' "$work/unpacked/LICENSE.txt"
mkdir -p "$shipped"
cp "$work/unpacked/quilvex.exe" "$shipped/quilvex.exe"
echo "$zip holds $contents with CR LF text files"
