#!/bin/sh
# Makes the locales that the tests ask for in DIR, each named LANG.CHARSET,
# from the machine's locale sources (Debian's locales package). A locale
# that cannot be made is left out: the tests that need it skip, saying so.
# Usage: make_locales.sh DIR LOCALE...
set -eu
directory=$1
shift
mkdir -p "$directory"
for locale in "$@"; do
  [ -d "$directory/$locale" ] && continue
  # localedef's warnings make its status non-zero; the folder tells.
  localedef -i "${locale%%.*}" -f "${locale#*.}" "$directory/$locale" \
    2> /dev/null || :
  [ -d "$directory/$locale" ] || echo "cannot make $locale"
done
