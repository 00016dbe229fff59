# 64-bit RISC-V Linux (Debian's riscv64).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(QUILVEX_LINUX_TARGET riscv64-linux-gnu)
set(QUILVEX_QEMU_TARGET riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
