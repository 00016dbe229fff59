#!/bin/sh
# Builds the Windows .zip as scripts/build-packages.sh makes it, under umask
# 077 and in another time zone, and checks that it holds quilvex.exe, and
# the README written for Windows and the license, both with CR LF line
# ends; and that it is made as a reproducible archive: members in name
# order, modes 0755 and 0644, DOS times that are SOURCE_DATE_EPOCH's in
# UTC, and no extra field to carry the builder's uid or a time. The
# quilvex.exe that it ships is left in SHIPPED_DIR, for the tests that run
# the shipped program.
# Usage: zip_package_test.sh SOURCE_DIR SHIPPED_DIR
set -eu
source_dir=$1 shipped=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(umask 077 && TZ=Asia/Tokyo SOURCE_DATE_EPOCH=1700000000 \
  sh "$source_dir/scripts/build-packages.sh" "$work" zip) \
  > "$work/build.log" 2>&1 || {
  cat "$work/build.log"
  exit 1
}
zip=$work/quilvex-1.0.0-win32.zip

# Mode and DOS time of each member, in the archive's order.
zipinfo -T "$zip" | awk '$1 ~ /^[-d]/ { print $1, $7, $8 }' > "$work/members"
cat > "$work/expected" <<END
-rw-r--r-- 20231114.221320 LICENSE.txt
-rw-r--r-- 20231114.221320 README.txt
-rwxr-xr-x 20231114.221320 quilvex.exe
END
if ! cmp -s "$work/members" "$work/expected"; then
  echo "$zip holds, against what it should:"
  diff "$work/members" "$work/expected" || true
  exit 1
fi
if zipinfo -v "$zip" | grep 'length of extra field' | grep -v ' 0 bytes$'; then
  echo "$zip has extra fields"
  exit 1
fi

mkdir "$work/unpacked"
unzip -q "$zip" -d "$work/unpacked"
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
echo "$zip holds LICENSE.txt README.txt quilvex.exe, made as a reproducible archive"
