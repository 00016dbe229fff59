# 32-bit Linux (Debian's i386), where off_t is 32 bits unless asked.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUILVEX_LINUX_TARGET i686-linux-gnu)
set(QUILVEX_QEMU_TARGET i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
