# 64-bit Arm Linux (Debian's arm64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUILVEX_LINUX_TARGET aarch64-linux-gnu)
set(QUILVEX_QEMU_TARGET aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
