#!/bin/sh
# Makes the locales that the tests ask for in DIR, each named LANG.CHARSET,
# from the machine's locale sources (Debian's locales package), in the byte
# order of the programs that read them (big or little). A locale that
# cannot be made is left out, and the tests that need it say so.
# Usage: make_locales.sh DIR BYTE_ORDER LOCALE...
set -eu
directory=$1 byte_order=$2
shift 2
mkdir -p "$directory"
for locale in "$@"; do
  [ -d "$directory/$locale" ] && continue
  # localedef's warnings make its status non-zero; the folder tells.
  localedef --"$byte_order"-endian -i "${locale%%.*}" -f "${locale#*.}" \
    "$directory/$locale" 2> /dev/null || :
  [ -d "$directory/$locale" ] || echo "cannot make $locale"
done
