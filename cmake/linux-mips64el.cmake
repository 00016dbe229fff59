# 64-bit little-endian MIPS Linux (Debian's mips64el).
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(QUILVEX_LINUX_TARGET mips64el-linux-gnuabi64)
set(QUILVEX_QEMU_TARGET mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
