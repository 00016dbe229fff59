# 32-bit Arm Linux with hardware floating point (Debian's armhf), where
# off_t is 32 bits unless asked.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(QUILVEX_LINUX_TARGET arm-linux-gnueabihf)
set(QUILVEX_QEMU_TARGET arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
