# 32-bit little-endian MIPS Linux (Debian's mipsel), where off_t is 32 bits
# unless asked.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(QUILVEX_LINUX_TARGET mipsel-linux-gnu)
set(QUILVEX_QEMU_TARGET mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
