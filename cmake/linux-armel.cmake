# 32-bit Arm Linux with software floating point (Debian's armel), where
# off_t is 32 bits unless asked.
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(QUILVEX_LINUX_TARGET arm-linux-gnueabi)
set(QUILVEX_QEMU_TARGET arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
