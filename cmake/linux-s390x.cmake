# 64-bit big-endian Linux (Debian's s390x).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUILVEX_LINUX_TARGET s390x-linux-gnu)
set(QUILVEX_QEMU_TARGET s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
