# Build settings of the project. Each one is a cache variable, so that `cmake -D...` changes it.

option(CLI_BUILD_TESTS "Build the unit and end-to-end tests" ON)
option(CLI_BUILD_BENCH "Build the benchmarks (needs Google Benchmark)" OFF)
option(CLI_BUILD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
set(CLI_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan with UBSan) or 'thread' (TSan)")

# The fixed address at which every process maps the CLI shared segment, so that pointers inside it are valid
# in all of them. The defaults lie clear of what the loader, the sanitizers' shadow memory and qemu-user keep:
# - x86-64: 0x7e8000000000 is the start of the range ThreadSanitizer keeps for modules (application memory from
#   0x7e8000000000 up; 0x7c00..-0x7e80.. is not application memory under it, and 0x6000.. is AddressSanitizer's
#   allocator), inside AddressSanitizer's high memory, and some 500 GB below the lowest point where the kernel
#   starts placing mappings (with the usual 28 bits of mmap randomisation).
# - 32-bit: 0x50000000 is above the program and its heap start (0x10000000 on the device, 0x40000000 under
#   qemu-user, whose own mappings and the stack lie below 0x40000000) and below the kernel's mapping area.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_cli_sm_default "0x50000000")
else()
  set(_cli_sm_default "0x7e8000000000")
endif()
set(CLI_SM_BASE_ADDRESS "${_cli_sm_default}" CACHE STRING "Mapping address of the CLI shared segment")

# Command prefix through which tests start their helper programs: empty on the host, the emulator with its
# sysroot for the cross build.
set(CLI_HELPER_PREFIX "" CACHE STRING "Command prefix (;-list) used by tests to start helper programs")

# Warnings are errors in our own code only; third-party sources (GoogleTest) keep their own flags.
set(CLI_WARNINGS -Wall -Wextra -Werror)

if(CLI_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(CLI_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT CLI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CLI_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Applies the project's warnings and include root to one of our own targets.
function(cli_target_defaults target)
  target_compile_options(${target} PRIVATE ${CLI_WARNINGS})
endfunction()
