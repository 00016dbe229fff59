#!/bin/sh
# Builds the Debian package as scripts/build-packages.sh makes it (with
# dpkg-buildpackage and debhelper), checks its fields, contents and build
# flags, has lintian check it, then unpacks it into a scratch root and runs
# the program there as debian/tests, the package's autopkgtest, does.
# Usage: package_test.sh SOURCE_DIR
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sh "$source_dir/scripts/build-packages.sh" "$work" deb > "$work/build.log" 2>&1 || {
  cat "$work/build.log"
  exit 1
}
deb=$(ls "$work"/quilvex_1.0.0_*.deb)

field() { dpkg-deb -f "$deb" "$1"; }
check() {
  if [ "$(field "$1")" != "$2" ]; then
    echo "$1: '$(field "$1")', expected '$2'"
    exit 1
  fi
}
check Package quilvex
check Version 1.0.0
check Section utils
check Multi-Arch foreign
check Maintainer "$(sed -n 's/^Maintainer: //p' "$source_dir/debian/control")"
field Description | grep -q 'out.xnq'
# Computed by dpkg-shlibdeps: the C library alone, no C++ runtime.
check Depends 'libc6 (>= 2.34)'

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' > "$work/contents"
cat > "$work/expected" <<END
-rwxr-xr-x root/root ./usr/bin/quilvex
-rw-r--r-- root/root ./usr/share/doc/quilvex/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/quilvex/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/quilvex/copyright
-rw-r--r-- root/root ./usr/share/man/man1/quilvex.1.gz
END
if ! cmp -s "$work/contents" "$work/expected"; then
  echo "the package holds, against what it should:"
  diff "$work/contents" "$work/expected" || true
  exit 1
fi

# The packager's flags decide: dpkg-buildflags' -O2, not the release build
# type's -O3 -DNDEBUG, and each hardening flag once, from dpkg-buildflags
# and debian/rules, none added by the project's own build.
compile=$(grep -- ' -c .*/src/main\.cpp$' "$work/build.log") || {
  echo "no compile command for main.cpp in the build's log"
  exit 1
}
flags="-O2 -g -fstack-protector-strong -fstack-clash-protection
  -D_FORTIFY_SOURCE=2 -Werror=format-security"
case $(dpkg --print-architecture) in
amd64 | i386) flags="$flags -fcf-protection" ;;
esac
for flag in $flags; do
  if [ "$(printf '%s\n' $compile | grep -cxF -- "$flag")" != 1 ]; then
    echo "main.cpp is not built with $flag once: $compile"
    exit 1
  fi
done
case " $compile " in
*" -O3 "* | *" -DNDEBUG "*)
  echo "main.cpp is built with the release build type's flags: $compile"
  exit 1 ;;
*" -flto"*)
  echo "main.cpp is built with link-time optimisation, unasked: $compile"
  exit 1 ;;
esac

# The tests that need GoogleTest alone ran with the package's build.
grep -q '^100% tests passed, 0 tests failed out of [1-9]' "$work/build.log" || {
  echo "the package's build ran no tests, or some failed"
  exit 1
}

# The flags that debian/rules gives with the packager's options `options`.
flags_with() {  # flags_with OPTIONS CXXFLAGS|LDFLAGS
  (cd "$source_dir" && DEB_BUILD_MAINT_OPTIONS=$1 make -s -f debian/rules \
    --eval "print-flags: ; @dpkg-buildflags --get $2" print-flags)
}
# The packager's options have the last word: link-time optimisation where
# asked for, with the hardening all the same; a hardening flag turned off
# stays off.
asked=$(flags_with optimize=+lto CXXFLAGS)
for flag in -flto=auto -fstack-protector-strong -fstack-clash-protection; do
  case " $asked " in
  *" $flag "*) ;;
  *) echo "optimize=+lto gives no $flag: $asked"; exit 1 ;;
  esac
done
case " $(flags_with hardening=-bindnow LDFLAGS) " in
*,-z,now* | *" -z now"*)
  echo "hardening=-bindnow still gives -z,now"; exit 1 ;;
esac
case " $(flags_with hardening=-stackprotector CXXFLAGS) " in
*" -fstack-protector-strong "*)
  echo "hardening=-stackprotector still gives -fstack-protector-strong"; exit 1 ;;
esac

# lintian at its most pedantic, on the package and the .changes: no tag.
lintian --fail-on none --pedantic -I -E "$work"/quilvex_1.0.0_*.changes \
  > "$work/lintian" 2>&1
if grep -v '^running with root privileges' "$work/lintian"; then
  echo "lintian reports the tags above"
  exit 1
fi

dpkg-deb -x "$deb" "$work/root"
# Position-independent, a guarded stack, fortified functions, read-only
# relocations bound at start. Control-flow notes cannot show here: Debian
# 12's C start files carry no IBT or SHSTK notes, so that no program linked
# on it has them.
if command -v hardening-check > /dev/null; then
  hardening-check --nocfprotection "$work/root/usr/bin/quilvex"
fi
nm -D "$work/root/usr/bin/quilvex" | grep -q ' U __open64_2@' || {
  echo "the packaged program's open is not fortified"
  exit 1
}
PATH="$work/root/usr/bin:$PATH" sh "$source_dir/debian/tests/installed"
gzip -dc "$work/root/usr/share/doc/quilvex/changelog.gz" | head -n 1 |
  grep -qx 'quilvex (1.0.0) unstable; urgency=medium'
echo "package $deb checked; lintian reports no tag"
