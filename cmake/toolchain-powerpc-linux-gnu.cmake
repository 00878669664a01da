# Cross build for the device's processor: 32-bit big-endian PowerPC, with Debian's powerpc-linux-gnu compiler
# (packages g++-powerpc-linux-gnu and libc6-dev-powerpc-cross). Programs run on this machine under qemu-user:
# CTest starts every test through the emulator, and tests start their helper programs through the same
# command prefix (no binfmt handler is needed).
#
#   cmake -S . -B build/ppc -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-powerpc-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(CLI_CROSS_TRIPLE powerpc-linux-gnu)
set(CLI_CROSS_SYSROOT /usr/${CLI_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${CLI_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CLI_CROSS_TRIPLE}-g++)

# Libraries, headers and packages come from the target's tree only, never from the host's: a third-party
# library that has no PowerPC build here is then simply not found, and the modules that need it are left out.
set(CMAKE_FIND_ROOT_PATH ${CLI_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator, as a CMake list: CTest runs tests (and GoogleTest's test discovery) through it.
find_program(CLI_QEMU_PPC qemu-ppc REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CLI_QEMU_PPC};-L;${CLI_CROSS_SYSROOT}")
set(CLI_HELPER_PREFIX "${CMAKE_CROSSCOMPILING_EMULATOR}" CACHE STRING
  "Command prefix (;-list) used by tests to start helper programs")
