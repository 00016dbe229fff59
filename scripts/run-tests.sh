#!/bin/sh
# Sets up what the tests need on a Debian machine, then builds and runs
# every test: the fuzzer, the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the coverage of the sources, the 64-bit and
# the shipped 32-bit Windows programs under Wine, the Linux builds of every other Debian release
# architecture under qemu, and the release suite. What is already
# installed is not installed again; installing needs root, or sudo.
set -eu
cd "$(dirname "$0")/.."

# Debian's packages that the tests use.
packages="cmake make g++ clang libclang-rt-14-dev clang-format gzip
  libgtest-dev googletest tmux strace mandoc man-db dpkg-dev file lintian
  devscripts git locales debhelper zip unzip reprotest disorderfs faketime
  python3 unicode-data gcovr
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64 wine64 wine32:i386 qemu-user-static
  g++-i686-linux-gnu g++-s390x-linux-gnu g++-aarch64-linux-gnu
  g++-arm-linux-gnueabihf g++-arm-linux-gnueabi g++-powerpc64le-linux-gnu
  g++-mips64el-linux-gnuabi64 g++-mipsel-linux-gnu g++-riscv64-linux-gnu"

fail() {
  echo "run-tests: $*" >&2
  exit 1
}

# The packages of the list that are not installed, in one query. A package
# of the machine's own architecture is named without its suffix.
missing_packages() {
  native=":$(dpkg --print-architecture)"
  installed=$(dpkg-query -W -f '${binary:Package} ${db:Status-Status}\n' \
    $packages 2> /dev/null | awk -v native="$native" '
      $2 == "installed" { sub(native "$", "", $1); print $1 }')
  for package in $packages; do
    printf '%s\n' "$installed" | grep -qxF -e "${package%"$native"}" ||
      printf '%s ' "$package"
  done
}

# Runs a command as root: directly, or through sudo.
as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo > /dev/null; then
    sudo "$@"
  else
    return 1
  fi
}

command -v dpkg-query > /dev/null || fail "not a Debian system: install" \
  "by hand what CONTRIBUTING.md lists under Testing, then run the" \
  "workflows it names"
missing=$(missing_packages)
if [ -n "$missing" ]; then
  if ! command -v apt-get > /dev/null ||
    { [ "$(id -u)" != 0 ] && ! command -v sudo > /dev/null; }; then
    fail "cannot install the missing packages (needs apt-get, and root or" \
      "sudo): $missing"
  fi
  echo "run-tests: installing $missing"
  case " $missing " in
  *:i386*)
    dpkg --print-foreign-architectures | grep -qx i386 ||
      as_root dpkg --add-architecture i386 ;;
  esac
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y \
    --no-install-recommends $missing
fi

# 32-bit Wine, for the shipped 32-bit program. A kernel that cannot run
# 32-bit programs runs it under user-mode emulation: qemu is registered for
# i386 programs, with F so that it works in any mount namespace.
wine32=/usr/lib/wine/wine
if ! "$wine32" --version > /dev/null 2>&1; then
  binfmt=/proc/sys/fs/binfmt_misc
  if [ ! -e "$binfmt/qemu-i386" ]; then
    [ -e "$binfmt/register" ] ||
      as_root mount -t binfmt_misc binfmt_misc "$binfmt" ||
      fail "cannot mount $binfmt to run 32-bit programs (needs root)"
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' |
      as_root tee "$binfmt/register" > /dev/null ||
      fail "cannot register qemu-i386 to run 32-bit programs (needs root)"
  fi
  "$wine32" --version > /dev/null 2>&1 ||
    fail "32-bit programs do not run here, even under qemu-i386"
fi

# Wine's prefix is made by the first Windows workflow's wine_prefix test.
for workflow in fuzz sanitize coverage windows-x64 windows-coverage windows-x86 \
  linux-i686 linux-s390x linux-arm64 linux-armhf linux-armel linux-ppc64el \
  linux-mips64el linux-mipsel linux-riscv64 release; do
  cmake --workflow --preset "$workflow"
done
