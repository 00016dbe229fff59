# 64-bit little-endian POWER Linux (Debian's ppc64el).
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(QUILVEX_LINUX_TARGET powerpc64le-linux-gnu)
set(QUILVEX_QEMU_TARGET ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
