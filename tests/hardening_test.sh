#!/bin/sh
# Every object of the tool is built hardened, added to the flags that
# dpkg-buildflags hands a Debian build rather than in their place.
# Usage: hardening_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# compile_commands.json: every source of the tool, main.cpp included.
commands_have() {  # commands_have FILE FLAG...
  file=$1
  shift
  for source in "$source_dir"/src/*.cpp; do
    case $source in *_win32.cpp) continue ;; esac
    line=$(grep "\"command\": .* -c $source\"" "$file") || {
      echo "no compile command for $source"
      status=1
      continue
    }
    for flag in "$@"; do
      case $line in
      *" $flag "*) ;;
      *) echo "$(basename "$source") is built without $flag"; status=1 ;;
      esac
    done
  done
}
hardening="-fstack-protector-strong -fstack-clash-protection -D_FORTIFY_SOURCE=2"
case $(uname -m) in
x86_64 | i?86) hardening="$hardening -fcf-protection" ;;
esac
commands_have "$build/compile_commands.json" $hardening

# A build with Debian's own flags keeps them, and defines _FORTIFY_SOURCE
# once, as they ask.
eval "$(cd "$source_dir" && dpkg-buildflags --export=sh)"
cmake -S "$source_dir" -B "$work/debian" -DCMAKE_BUILD_TYPE=Release \
  -DQUILVEX_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$work/log" ||
  { cat "$work/log"; exit 1; }
commands_have "$work/debian/compile_commands.json" $hardening -Wdate-time \
  -Werror=format-security "-ffile-prefix-map=$source_dir=."
if grep -q '_FORTIFY_SOURCE=2 .*_FORTIFY_SOURCE' \
  "$work/debian/compile_commands.json"; then
  echo "_FORTIFY_SOURCE is defined twice"
  status=1
fi
cmake --build "$work/debian" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }

# debhelper's way: CPPFLAGS already in CXXFLAGS when CMake first configures,
# and not when it configures again during the build. They come once.
CXXFLAGS="$CXXFLAGS $CPPFLAGS" cmake -S "$source_dir" -B "$work/debhelper" \
  -DCMAKE_BUILD_TYPE=None -DQUILVEX_TESTS=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$work/log" || { cat "$work/log"; exit 1; }
cmake -S "$source_dir" -B "$work/debhelper" > "$work/log" || { cat "$work/log"; exit 1; }
if grep -q '_FORTIFY_SOURCE=2 .*_FORTIFY_SOURCE' \
  "$work/debhelper/compile_commands.json"; then
  echo "configured again, CPPFLAGS are added twice"
  status=1
fi
grep -q -- '-Wl,-z,relro ' "$work/debian/CMakeFiles/quilvex.dir/link.txt" || {
  echo "the link leaves out LDFLAGS"
  status=1
}
[ $status = 0 ] && echo "every object is built hardened, with or without dpkg-buildflags"
exit $status
