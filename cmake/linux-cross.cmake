# Cross build for another Linux architecture with Debian's cross compilers,
# its tests run under qemu's user-mode emulation. Linked statically, so that
# the programs need none of the target's libraries at run time. The
# toolchain file that includes this one names the target in
# QUILVEX_LINUX_TARGET and qemu's name for it in QUILVEX_QEMU_TARGET.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUILVEX_LINUX_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${QUILVEX_LINUX_TARGET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILVEX_LINUX_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${QUILVEX_QEMU_TARGET}-static)
