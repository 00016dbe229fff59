#!/bin/sh
# The checked-in character table is what its script makes from the Unicode
# Character Database that Debian's unicode-data package ships.
# Usage: character_table_test.sh SOURCE_DIR
set -eu
source_dir=$1
ucd=/usr/share/unicode
if [ ! -f "$ucd/UnicodeData.txt" ] || ! command -v python3 > /dev/null; then
  echo "needs python3 and the unicode-data package"
  exit 77
fi
made=$(mktemp)
trap 'rm -f "$made"' EXIT
python3 "$source_dir/scripts/make-character-table.py" "$ucd" > "$made"
if ! cmp -s "$made" "$source_dir/src/character_table.cpp"; then
  diff -u "$source_dir/src/character_table.cpp" "$made" | head -n 40
  echo "src/character_table.cpp is not what the script makes: run" \
    "scripts/make-character-table.py > src/character_table.cpp"
  exit 1
fi
echo "the character table is the database's, version" \
  "$(sed -n 's/^const char unicode_version\[\] = "\(.*\)";$/\1/p' \
    "$source_dir/src/character_table.cpp")"
